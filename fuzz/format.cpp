// Format patterns and number texts: Format with a fixed set of arguments, FormatFloat patterns,
// FloatToStrF and IntToHex with widths from the input, and the number parsers.

#include "foundation/NumberTexts.h"
#include "fuzz/fuzz_support.h"
#include "platform/delphi_format.h"
#include "platform/exception.h"

#include <cstring>

// The first byte picks the case by its remainder modulo 4. The next eight become the double bit
// for bit, so NaN and infinities occur too, and two signed bytes give precision and digits from
// -128 to 127.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzInput input(data, size);
    const uint8_t what = input.Byte();
    double number = 0;
    const std::string_view raw = input.Take(sizeof number);
    // An input that ends early copies fewer than eight bytes, and the others stay zero.
    std::memcpy(&number, raw.data(), raw.size());
    const int precision = static_cast<int8_t>(input.Byte());
    const int digits = static_cast<int8_t>(input.Byte());
    const std::string_view text = input.Rest();
    try {
        switch (what % 4) {
            case 0:
                // The shift by 40 makes a 64-bit argument, 1099511627776 for precision 1, and 1u
                // << 31 is one more than a signed 32-bit integer holds.
                TouchAll(Format(text, {42, -7, number, text, static_cast<long long>(precision) << 40, 'c', 1u << 31}));
                break;
            case 1:
                TouchAll(FormatFloat(text, number));
                break;
            case 2: {
                // Dividing by 4 drops the part that chose the case: 14 leads here by 14 % 4 = 2
                // and takes format 14 / 4 % 5 = 3.
                TouchAll(FloatToStrF(number, static_cast<TFloatFormat>(what / 4 % 5), precision, digits));
                uint64_t bits = 0;
                std::memcpy(&bits, &number, sizeof bits);
                TouchAll(IntToHex(bits, digits));
                TouchAll(FloatToStr(number));
                break;
            }
            case 3: {
                double d = 0;
                int32_t i = 0;
                int64_t i64 = 0;
                TryStrToFloat(text, d);
                TryStrToInt(text, i);
                TryStrToInt64(text, i64);
                TouchAll(ConvertNumberSeparators(text, LOCALE_GERMAN, 1033, true));
                break;
            }
        }
    } catch (const EConvertError&) {
        // a pattern its arguments don't fit
    }
    return 0;
}
