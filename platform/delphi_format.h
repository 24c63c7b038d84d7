#pragma once
// Number and text formatting as the Delphi run time does it: Format with widths, precisions and
// argument indexes, the float texts (FloatToStr, FloatToStrF, FormatFloat) and their parsers, and
// the integer parse of Val/StrToInt. Separators come from a TFormatSettings (the process-wide one
// unless given).

#include "platform/format_settings.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// One argument of Format: an integer (with its bit width, for %u and %x of negative values), a
// float, a text or a pointer.
class FormatArg {
public:
    enum class Kind { Integer, Float, Text, Pointer };

    FormatArg(int v) : FKind(Kind::Integer), FInt(v), FBits(32) {}
    FormatArg(unsigned v) : FKind(Kind::Integer), FInt(v), FBits(32) {}
    FormatArg(short v) : FKind(Kind::Integer), FInt(v), FBits(32) {}
    FormatArg(unsigned short v) : FKind(Kind::Integer), FInt(v), FBits(32) {}
    FormatArg(signed char v) : FKind(Kind::Integer), FInt(v), FBits(32) {}
    FormatArg(unsigned char v) : FKind(Kind::Integer), FInt(v), FBits(32) {}
    FormatArg(long v) : FKind(Kind::Integer), FInt(v), FBits(64) {}
    FormatArg(unsigned long v) : FKind(Kind::Integer), FInt(static_cast<int64_t>(v)), FBits(64) {}
    FormatArg(long long v) : FKind(Kind::Integer), FInt(v), FBits(64) {}
    FormatArg(unsigned long long v) : FKind(Kind::Integer), FInt(static_cast<int64_t>(v)), FBits(64) {}
    FormatArg(double v) : FKind(Kind::Float), FFloat(v) {}
    FormatArg(float v) : FKind(Kind::Float), FFloat(v) {}
    FormatArg(char c) : FKind(Kind::Text), FText(&FChar, 1), FChar(c) {}
    FormatArg(const char* s) : FKind(Kind::Text), FText(s ? s : "") {}
    FormatArg(std::string_view s) : FKind(Kind::Text), FText(s) {}
    FormatArg(const std::string& s) : FKind(Kind::Text), FText(s) {}
    FormatArg(const void* p) : FKind(Kind::Pointer), FInt(static_cast<int64_t>(reinterpret_cast<uintptr_t>(p))), FBits(64) {}
    FormatArg(bool) = delete;
    FormatArg(const FormatArg& other)
        : FKind(other.FKind), FInt(other.FInt), FBits(other.FBits), FFloat(other.FFloat), FText(other.FText),
          FChar(other.FChar) {
        if (other.FText.data() == &other.FChar) FText = std::string_view(&FChar, 1);
    }
    FormatArg& operator=(const FormatArg&) = delete;

    Kind kind() const { return FKind; }
    int64_t integer() const { return FInt; }
    int bits() const { return FBits; }
    double floating() const { return FFloat; }
    std::string_view text() const { return FText; }

private:
    Kind FKind;
    int64_t FInt = 0;
    int FBits = 32;
    double FFloat = 0;
    std::string_view FText;
    char FChar = 0;
};

// The widest field Format pads to and the most digits IntToHex pads to; a width, precision or
// index above it is a fault of the caller, not a text to build.
inline constexpr int kMaxFormatField = 65535;

// Format("%s --> %s", {a, b}). Specifiers: "%" [index ":"] ["-"] [width] ["." precision] type, with
// "*" taking width or precision from the arguments; types d u e f g n m p s x (either case) and "%%".
// A specifier without a fitting argument, or with a number above kMaxFormatField, raises
// EConvertError "Format '<format>' invalid or incompatible with argument".
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);
std::string Format(std::string_view format, std::initializer_list<FormatArg> args, const TFormatSettings& fs);

std::string IntToStr(int64_t value);
// Upper-case hexadecimal digits, padded with zeros to `digits` (at most kMaxFormatField).
std::string IntToHex(uint64_t value, int digits);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// The one conversion of doubles to text: exact digits from <charconv>, rounded half away from
// zero, with the separators of the settings and never those of the process locale.
// FloatToStr is FloatToStrF(value, ffGeneral, 15, 0); its text reads back through StrToFloat.
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& fs);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs);
// Sections "positive;negative;zero" of 0 # . , E+ E- e+ e- and quoted literals.
std::string FormatFloat(std::string_view format, double value);
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& fs);

// Blanks around the text are ignored; sign, digits, the decimal separator of `fs` and an exponent.
// StrToFloat raises EConvertError "'<text>' is not a valid floating point value".
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs);
double StrToFloat(std::string_view text);
double StrToFloat(std::string_view text, const TFormatSettings& fs);

// The integer parse of Val: leading blanks, a sign, decimal digits or "$"/"0x" hexadecimal; nothing
// after the digits. StrToInt raises EConvertError "'<text>' is not a valid integer value".
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
int32_t StrToInt(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t fallback);

// Windows locale identifiers and their number separators.
using LCID = uint32_t;
inline constexpr LCID LOCALE_GERMAN = 1031;
// The locale of the process, from LC_ALL, LC_NUMERIC or LANG ("de_DE.UTF-8" -> 1031); 1033 when
// none is set or the language is unknown.
LCID GetThreadLocale();
// Decimal and thousands separators of a locale; "." and "," for locales without own data.
char LocaleDecimalSeparator(LCID locale);
char LocaleThousandSeparator(LCID locale);
