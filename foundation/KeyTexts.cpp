#include "foundation/KeyTexts.h"

#include "platform/delphi_format.h"

#include <algorithm>
#include <cstring>

namespace {

// Format("%*.*d", [w, w, value]) with w = width, or width - 1 for a negative value: the digits
// zero-padded to w, a minus sign in front; appended to `s`.
void AppendSigned(std::string& s, uint16_t width, int32_t value) {
    const bool negative = value < 0;
    // In 32 bits (cheaper divisions than 64); the magnitude of the least value fits unsigned.
    uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The field is put together right-aligned here and appended at once; one wider than this
    // (never a key's) takes its sign and zeros in appends of their own.
    constexpr size_t kFieldOnStack = 32;
    // The buffer starts as zeros (a fixed-size copy, no call): the padding is then already there.
    static constexpr char kZeros[kFieldOnStack + 1] = "00000000000000000000000000000000";
    char text[kFieldOnStack];
    std::memcpy(text, kZeros, sizeof text);
    char* const end = text + sizeof text;
    char* p = end;
    // Two digits a step.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (magnitude >= 100) {
        const auto pair = static_cast<size_t>(magnitude % 100) * 2;
        magnitude /= 100;
        *--p = kPairs[pair + 1];
        *--p = kPairs[pair];
    }
    if (magnitude >= 10) {
        const auto pair = static_cast<size_t>(magnitude) * 2;
        *--p = kPairs[pair + 1];
        *--p = kPairs[pair];
    } else {
        *--p = static_cast<char>('0' + magnitude);
    }
    const int w = negative ? width - 1 : width;
    const int zeros = std::max(w - static_cast<int>(end - p), 0);
    if (zeros + (negative ? 1 : 0) <= p - text) {
        p -= zeros;  // zeros already
        if (negative) *--p = '-';
    } else {
        if (negative) s += '-';
        s.append(static_cast<size_t>(zeros), '0');
    }
    s.append(p, static_cast<size_t>(end - p));
}

// The field of `value`, or fillers over the width for the none value, appended to `key`.
void AppendField(std::string& key, uint16_t width, int32_t value, bool none) {
    if (none)
        key.append(width, KeyFiller);
    else
        AppendSigned(key, width, value);
}

// Copy(key, start, width) with Delphi's bounds: a start before 1 counts as 1.
std::string_view Field(std::string_view key, uint16_t width, uint16_t start) {
    size_t from = start > 0 ? start - 1u : 0u;
    if (from >= key.size()) return {};
    return key.substr(from, width);
}

bool ParseField(std::string_view field, int64_t& value) {
    // Val: leading blanks and a sign; nothing but digits after them.
    size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    const bool negative = i < field.size() && field[i] == '-';
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    if (i >= field.size()) return false;
    // Up to 18 digits cannot overflow: checked and summed up in one pass here; longer ones take
    // the bounds checks.
    constexpr size_t kDigitsWithoutOverflow = 18;
    if (field.size() - i > kDigitsWithoutOverflow) {
        for (size_t k = i; k < field.size(); ++k)
            if (field[k] < '0' || field[k] > '9') return false;
        return TryStrToInt64(field, value);
    }
    int64_t v = 0;
    for (; i < field.size(); ++i) {
        const unsigned digit = static_cast<unsigned char>(field[i]) - unsigned{'0'};
        if (digit > 9) return false;
        v = v * 10 + digit;
    }
    value = negative ? -v : v;
    return true;
}

void WriteDigits(uint32_t value, uint16_t width, char* buffer, uint16_t position, bool none) {
    char* p = buffer + (position > 0 ? position - 1 : 0);
    if (none) {
        for (uint16_t i = 0; i < width; ++i) p[i] = KeyFiller;
        return;
    }
    for (uint16_t i = width; i-- > 0;) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

std::string IntToKey(uint16_t width, int32_t value) {
    std::string key;
    AppendIntToKey(key, width, value);
    return key;
}

std::string WordToKey(uint16_t width, uint16_t value) {
    std::string key;
    AppendWordToKey(key, width, value);
    return key;
}

std::string SmallIntToKey(uint16_t width, int16_t value) {
    std::string key;
    AppendSmallIntToKey(key, width, value);
    return key;
}

void AppendIntToKey(std::string& key, uint16_t width, int32_t value) { AppendField(key, width, value, value == NoId); }

void AppendWordToKey(std::string& key, uint16_t width, uint16_t value) {
    AppendField(key, width, value, value == NoWord);
}

void AppendSmallIntToKey(std::string& key, uint16_t width, int16_t value) {
    AppendField(key, width, value, value == NoSmallInt);
}

void IntToKeyBuf(uint16_t width, int32_t value, char* buffer, uint16_t position) {
    WriteDigits(static_cast<uint32_t>(value < 0 ? 0 : value), width, buffer, position, value == NoId);
}

void WordToKeyBuf(uint16_t width, uint16_t value, char* buffer, uint16_t position) {
    WriteDigits(value, width, buffer, position, value == NoWord);
}

int32_t KeyToInt(std::string_view key, uint16_t width, uint16_t start) {
    int64_t v;
    if (!ParseField(Field(key, width, start), v) || v < INT32_MIN || v > INT32_MAX) return NoId;
    return static_cast<int32_t>(v);
}

uint16_t KeyToWord(std::string_view key, uint16_t width, uint16_t start) {
    int64_t v;
    if (!ParseField(Field(key, width, start), v) || v < 0 || v > 65535) return NoWord;
    return static_cast<uint16_t>(v);
}

int16_t KeyToSmallInt(std::string_view key, uint16_t width, uint16_t start) {
    int64_t v;
    if (!ParseField(Field(key, width, start), v) || v < -32768 || v > 32767) return NoSmallInt;
    return static_cast<int16_t>(v);
}

std::string KeyToStr(std::string_view key, uint16_t width, uint16_t start, bool keepBlank) {
    if (key.empty() || key[0] == KeyFiller) return std::string(width, KeyFiller);
    std::string_view field = Field(key, width, start);
    size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        if (!keepBlank) return std::string(width, KeyFiller);
        return std::string(width, ' ');
    }
    size_t last = field.find_last_not_of(' ');
    std::string s(field.substr(first, last - first + 1));
    s.resize(width, ' ');
    return s;
}

char KeyChar(std::string_view key, uint16_t position) {
    return position >= 1 && position <= key.size() ? key[position - 1] : KeyFiller;
}

bool HasWildcardInside(std::string_view key) {
    const size_t filler = key.find(KeyFiller);
    return filler != std::string_view::npos && key.find_first_not_of(KeyFiller, filler) != std::string_view::npos;
}

std::string ShownKey(std::string key) {
    for (char& c : key)
        if (static_cast<unsigned char>(c) < ' ') c = '#';
    return key;
}

uint8_t BooleanStateToByte(TBooleanState state) {
    switch (state) {
        case bsFALSE: return 0;
        case bsTRUE: return 1;
        default: return 127;
    }
}

TBooleanState ByteToBooleanState(uint8_t value) {
    if (value == 127) return bsUnknown;
    return value == 0 ? bsFALSE : bsTRUE;
}

char BooleanStateToKeyChar(TBooleanState state) {
    switch (state) {
        case bsFALSE: return ' ';
        case bsTRUE: return 'X';
        default: return KeyFiller;
    }
}

TBooleanState KeyCharToBooleanState(std::string_view text) {
    if (text.empty()) return bsUnknown;
    if (text[0] == ' ') return bsFALSE;
    if (text[0] == 'X' || text[0] == 'x') return bsTRUE;
    return bsUnknown;
}
