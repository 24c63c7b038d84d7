/*
 * Turns numbers into text and text into numbers by Delphi's rules. Floating-point output goes
 * through Decimal: Digits18 takes the digits, RoundDigits shortens them, and the text functions
 * place separators, signs and exponents. FloatToStrF chooses among those layouts, and Format uses
 * it for F, N and M but calls the layouts for E and G directly. FormatFloat instead fills a
 * pattern with up to three sections. The parsers at the end take separators from the same
 * settings, and overloads without settings use FormatSettings().
 */
#include "platform/delphi_format.h"

#include "platform/exception.h"
#include "platform/text_case.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// A finite value as decimal digits: value = 0.Digits x 10^Exponent, sign apart. Zero has no digits.
struct Decimal {
    bool Negative = false;
    // Digits18 may leave zeros at the end; RoundDigits strips them. Readers go through DigitAt,
    // which supplies the zeros again.
    std::string Digits;
    // 123.45 has the digits 12345 and exponent 3; 0.05 has the digit 5 and exponent -1.
    int Exponent = 0;
};

// Brings the digits to their shortest form. Zeros at the end can go without further change, while
// each one removed at the front lowers the exponent.
void StripZeros(Decimal& d) {
    while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
    size_t lead = d.Digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        d.Digits.clear();
    } else if (lead > 0) {
        d.Digits.erase(0, lead);
        d.Exponent -= static_cast<int>(lead);
    }
    if (d.Digits.empty()) {
        d.Exponent = 0;
        // What has been rounded to zero loses its sign, so -0.001 with two places is written
        // "0.00", not "-0.00".
        d.Negative = false;
    }
}

// The value's first 18 significant digits, the most the run time takes from a binary float. The
// rounding to fewer digits is then done on these decimal digits, half away from zero, so ties such
// as 0.125 or 2.5 round up as the run time rounds them (not to even, as printf does).
constexpr int kMaxDigits = 18;

Decimal Digits18(double value) {
    Decimal d;
    // Catches negative zero as well, which therefore gets no sign.
    if (value == 0) return d;
    d.Negative = std::signbit(value);
    // "d.ddddde+xx", exact and without the process locale.
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                                         kMaxDigits - 1);
    const char* e = std::find(buf, end, 'e');
    for (const char* p = buf; p < e; ++p)
        if (*p != '.') d.Digits += *p;
    int exponent = 0;
    // from_chars refuses a leading plus, so that is skipped; a minus is left for it to read.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    // The text has one digit before the point, Decimal has none: 1.23e+02 is 0.123 x 10^3.
    d.Exponent = exponent + 1;
    return d;
}

// Keeps the first `keep` digits, rounding half up on the next one; nothing kept gives zero unless
// the first dropped digit rounds up into a new leading 1.
void RoundDigits(Decimal& d, int keep) {
    // A negative `keep` means that the last wanted place lies more than one position before the
    // first digit: 0.004 to one place has exponent -2, so keep is -1 and the result is zero.
    if (keep < 0 || d.Digits.empty()) {
        d = Decimal{};
        return;
    }
    if (keep >= static_cast<int>(d.Digits.size())) {
        StripZeros(d);
        return;
    }
    const bool up = d.Digits[keep] >= '5';
    d.Digits.resize(keep);
    if (up) {
        // The carry runs left through the nines. 9.96 to one place keeps 99, which turns into 00;
        // the 1 put in front and the raised exponent make it 10. With `keep` at 0 the loop is
        // skipped and the same branch makes 1 out of 0.6 rounded to no places.
        int i = keep - 1;
        while (i >= 0 && d.Digits[i] == '9') d.Digits[i--] = '0';
        if (i >= 0) {
            ++d.Digits[i];
        } else {
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.Exponent;
        }
    }
    StripZeros(d);
}

// Rounded to `significant` digits.
Decimal ToSignificant(double value, int significant) {
    Decimal d = Digits18(value);
    RoundDigits(d, std::min(significant, kMaxDigits));
    return d;
}

// Rounded to whichever is coarser: `precision` significant digits or `decimals` places.
Decimal ToFixed(double value, int precision, int decimals) {
    Decimal d = Digits18(value);
    if (d.Digits.empty()) return d;
    // The digits before the point plus the decimals give the count to keep: 123.456 with two
    // places has exponent 3, keeps 5 digits and becomes 123.46. The other two limits win for large
    // numbers.
    RoundDigits(d, std::min({precision, kMaxDigits, d.Exponent + decimals}));
    return d;
}

// Positions outside the stored digits read as 0, on both sides. The decimals of 0.05 start at
// index -1, so they read 0 and then 5.
char DigitAt(const Decimal& d, int index) {
    return index >= 0 && index < static_cast<int>(d.Digits.size()) ? d.Digits[index] : '0';
}

std::string IntegerPart(const Decimal& d) {
    // Values below 1 have no digits before the point, yet are written with one 0.
    if (d.Exponent <= 0) return "0";
    std::string s;
    for (int i = 0; i < d.Exponent; ++i) s += DigitAt(d, i);
    return s;
}

std::string GroupThousands(const std::string& digits, char separator) {
    // A separator of 0 means no grouping.
    if (!separator) return digits;
    std::string out;
    int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        out += digits[i];
        // Counts the digits still to come, so the groups are formed from the right: 1234567 gets
        // separators after 1 and after 4.
        int left = n - 1 - i;
        if (left > 0 && left % 3 == 0) out += separator;
    }
    return out;
}

// Writes the magnitude without a sign. Places past the stored digits are filled with zeros, so the
// number of decimals is exactly `decimals`.
std::string FixedText(const Decimal& d, int decimals, char decimalSep, char thousandSep) {
    std::string s = GroupThousands(IntegerPart(d), thousandSep);
    if (decimals > 0) {
        s += decimalSep;
        for (int i = 0; i < decimals; ++i) s += DigitAt(d, d.Exponent + i);
    }
    return s;
}

std::string ExponentText(int exponent, bool alwaysSign, int minDigits) {
    std::string s;
    if (exponent < 0)
        s += '-';
    else if (alwaysSign)
        s += '+';
    std::string digits = std::to_string(std::abs(exponent));
    // Pads the digits alone; the sign doesn't count towards minDigits.
    if (static_cast<int>(digits.size()) < minDigits) digits.insert(0, minDigits - digits.size(), '0');
    return s + digits;
}

std::string SpecialText(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// The shortest layout: zeros at the end are not written, and very large or small values go to the
// exponent form. `digits` is the least number of exponent digits.
std::string GeneralText(double value, int precision, int digits, const TFormatSettings& fs) {
    Decimal d = ToSignificant(value, precision);
    if (d.Digits.empty()) return "0";
    std::string s = d.Negative ? "-" : "";
    // With a precision of 15, 1E15 has exponent 16 and takes the exponent form, 1E14 doesn't. At
    // the other end 0.0001 has exponent -3 and stays as it is, while 0.00001 becomes 1E-5.
    if (d.Exponent > precision || d.Exponent < -3) {
        s += d.Digits[0];
        if (d.Digits.size() > 1) {
            s += fs.DecimalSeparator;
            s += d.Digits.substr(1);
        }
        s += 'E';
        s += ExponentText(d.Exponent - 1, false, digits);
        return s;
    }
    s += IntegerPart(d);
    // For 123.45 this is 5 - 3 = 2 places. For 0.05 it is 1 + 1 = 2, and the first of them reads
    // as the padding zero.
    int fraction = static_cast<int>(d.Digits.size()) - d.Exponent;
    if (fraction > 0) {
        s += fs.DecimalSeparator;
        for (int i = 0; i < fraction; ++i) s += DigitAt(d, d.Exponent + i);
    }
    return s;
}

// Writes `precision` digits in all, zeros included, one of them before the point: 1234.5 with
// precision 15 and 3 exponent digits gives 1.23450000000000E+003.
std::string ExponentFormText(double value, int precision, int digits, const TFormatSettings& fs) {
    Decimal d = ToSignificant(value, precision);
    std::string s = d.Negative ? "-" : "";
    s += DigitAt(d, 0);
    if (precision > 1) {
        s += fs.DecimalSeparator;
        for (int i = 1; i < precision; ++i) s += DigitAt(d, i);
    }
    s += 'E';
    // Zero has no first digit to take an exponent from, so it is written with exponent 0.
    s += ExponentText(d.Digits.empty() ? 0 : d.Exponent - 1, true, digits);
    return s;
}

std::string CurrencyText(const Decimal& d, int decimals, const TFormatSettings& fs) {
    // The number carries no sign of its own; the layouts below place the minus or the parentheses.
    // An amount that was rounded to zero is no longer negative and takes a positive layout.
    std::string number = FixedText(d, decimals, fs.DecimalSeparator, fs.ThousandSeparator);
    const std::string& c = fs.CurrencyString;
    if (!d.Negative) {
        switch (fs.CurrencyFormat) {
            case 0: return c + number;
            case 1: return number + c;
            case 2: return c + " " + number;
            default: return number + " " + c;
        }
    }
    // CurrencyFormat and NegCurrFormat are independent settings, so the symbol may stand on
    // different sides for positive and negative amounts. Values not listed take the last layout.
    switch (fs.NegCurrFormat) {
        case 0: return "(" + c + number + ")";
        case 1: return "-" + c + number;
        case 2: return c + "-" + number;
        case 3: return c + number + "-";
        case 4: return "(" + number + c + ")";
        case 5: return "-" + number + c;
        case 6: return number + "-" + c;
        case 7: return number + c + "-";
        case 8: return "-" + number + " " + c;
        case 9: return "-" + c + " " + number;
        case 10: return number + " " + c + "-";
        case 11: return c + " " + number + "-";
        case 12: return c + " -" + number;
        case 13: return number + "- " + c;
        case 14: return "(" + c + " " + number + ")";
        default: return "(" + number + " " + c + ")";
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void FormatError(std::string_view format) {
    throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

std::string UnsignedText(const FormatArg& a) {
    uint64_t v = static_cast<uint64_t>(a.integer());
    // A negative 32-bit argument is cut back to its own width: -1 gives 4294967295 and not the
    // 64-bit 18446744073709551615. HexText does the same and gives FFFFFFFF.
    if (a.bits() == 32) v &= 0xFFFFFFFFu;
    return std::to_string(v);
}

std::string HexText(const FormatArg& a) {
    uint64_t v = static_cast<uint64_t>(a.integer());
    if (a.bits() == 32) v &= 0xFFFFFFFFu;
    return IntToHex(v, 0);
}

}  // namespace

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string IntToHex(uint64_t value, int digits) {
    // Sixteen digits hold any 64-bit value. No terminator is written, so the string is built from
    // the end pointer.
    char buf[16];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, 16);
    std::string s(buf, end);
    for (char& c : s) c = UpperAscii(c);
    // `digits` is a minimum: a longer number is not cut, and the padding is limited to
    // kMaxFormatField.
    const int width = std::min(digits, kMaxFormatField);
    if (width > static_cast<int>(s.size())) s.insert(0, width - s.size(), '0');
    return s;
}

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
    return Format(format, args, FormatSettings());
}

std::string Format(std::string_view format, std::initializer_list<FormatArg> args, const TFormatSettings& fs) {
    const FormatArg* argv = args.begin();
    const size_t argc = args.size();
    // The argument the next specifier or "*" takes. An index such as "2:" moves it, and later
    // specifiers continue from there.
    size_t next = 0;
    std::string out;
    out.reserve(format.size() + 16);
    size_t i = 0;
    // Ends in FormatError once the arguments run out, which also catches an index beyond the list.
    auto takeArg = [&]() -> const FormatArg& {
        if (next >= argc) FormatError(format);
        return argv[next++];
    };
    // On false the value is left as it was, so a width that isn't written stays at -1.
    auto readNumber = [&](int& value) -> bool {  // digits or "*"; false when neither
        if (i < format.size() && format[i] == '*') {
            const FormatArg& a = takeArg();
            if (a.kind() != FormatArg::Kind::Integer || a.integer() > kMaxFormatField) FormatError(format);
            // A negative argument for "*" becomes -1, the same as a number not given.
            value = static_cast<int>(std::max<int64_t>(a.integer(), -1));
            ++i;
            return true;
        }
        if (i >= format.size() || !IsDigit(format[i])) return false;
        value = 0;
        while (i < format.size() && IsDigit(format[i])) {
            value = value * 10 + (format[i++] - '0');
            // Checked after each digit, so that a long run of digits stops as soon as it passes
            // the limit.
            if (value > kMaxFormatField) FormatError(format);
        }
        return true;
    };
    while (i < format.size()) {
        char c = format[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i >= format.size()) FormatError(format);
        if (format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        int width = -1, precision = -1;
        bool left = false;
        int number = 0;
        // The first number may be an index or a width, and the colon after it decides: "%1:8d"
        // writes the second argument eight wide, "%8d" the next one.
        if (readNumber(number)) {
            if (i < format.size() && format[i] == ':') {
                ++i;
                next = static_cast<size_t>(number);
            } else {
                width = number;
            }
        }
        // Without a width so far, either an index was read or nothing. The minus and the width can
        // then follow, as in "%0:-8s".
        if (width < 0) {
            if (i < format.size() && format[i] == '-') {
                left = true;
                ++i;
            }
            readNumber(width);
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            // A point without a number means precision 0, which differs from no point at all:
            // "%.f" writes no decimals, "%f" two.
            if (!readNumber(precision)) precision = 0;
        }
        if (i >= format.size()) FormatError(format);
        char type = UpperAscii(format[i++]);
        // Taken after a "*" for width or precision has used its own argument, so those stand
        // before the value in the list.
        const FormatArg& a = takeArg();
        std::string text;
        bool isInt = a.kind() == FormatArg::Kind::Integer;
        bool isFloat = a.kind() == FormatArg::Kind::Float;
        switch (type) {
            case 'D':
            case 'U':
            case 'X': {
                // Arguments aren't converted: an integer for "%f" or a float for "%d" raises the
                // error.
                if (!isInt) FormatError(format);
                bool negative = type == 'D' && a.integer() < 0;
                // Negated as an unsigned number, because the least int64 has no positive
                // counterpart in its own type.
                std::string digits = type == 'D'   ? std::to_string(negative ? -static_cast<uint64_t>(a.integer())
                                                                             : static_cast<uint64_t>(a.integer()))
                                     : type == 'U' ? UnsignedText(a)
                                                   : HexText(a);
                // Precision is the least number of digits here. The sign is added afterwards, so
                // "%.5d" writes -42 as -00042.
                if (precision > static_cast<int>(digits.size())) digits.insert(0, precision - digits.size(), '0');
                text = negative ? "-" + digits : digits;
                break;
            }
            case 'E':
                if (!isFloat) FormatError(format);
                // Without a usable precision 15 digits are taken; 0 is raised to 1, since one
                // digit must stand before the point. The exponent gets at least three digits.
                text = std::isfinite(a.floating())
                           ? ExponentFormText(a.floating(), precision < 0 || precision > 18 ? 15 : std::max(precision, 1), 3, fs)
                           : SpecialText(a.floating());
                break;
            case 'F':
            case 'N':
            case 'M':
            case 'G': {
                if (!isFloat) FormatError(format);
                double v = a.floating();
                if (!std::isfinite(v)) {
                    text = SpecialText(v);
                } else if (type == 'G') {
                    // Unlike E, a precision of 0 also means the default of 15.
                    text = GeneralText(v, precision <= 0 || precision > 18 ? 15 : precision, 0, fs);
                } else if (type == 'M') {
                    text = FloatToStrF(v, ffCurrency, 18, precision < 0 ? fs.CurrencyDecimals : precision, fs);
                } else {
                    text = FloatToStrF(v, type == 'F' ? ffFixed : ffNumber, 18, precision < 0 ? 2 : precision, fs);
                }
                break;
            }
            case 'S':
                if (a.kind() != FormatArg::Kind::Text) FormatError(format);
                text = a.text();
                // Precision is a maximum for text, and like the width below it counts bytes.
                if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(precision);
                break;
            case 'P':
                if (a.kind() != FormatArg::Kind::Pointer) FormatError(format);
                text = IntToHex(static_cast<uint64_t>(a.integer()), 16);
                break;
            default:
                FormatError(format);
        }
        // The width only pads; a longer text is written in full.
        if (width > static_cast<int>(text.size())) {
            if (left)
                text.append(width - text.size(), ' ');
            else
                text.insert(0, width - text.size(), ' ');
        }
        out += text;
    }
    return out;
}

std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

std::string FloatToStr(double value, const TFormatSettings& fs) { return FloatToStrF(value, ffGeneral, 15, 0, fs); }

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
    return FloatToStrF(value, format, precision, digits, FormatSettings());
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return SpecialText(value);
    // One digit is the least the layouts can write, and 18 is as many as Digits18 supplies.
    precision = std::clamp(precision, 1, 18);
    switch (format) {
        case ffGeneral:
            return GeneralText(value, precision, std::clamp(digits, 0, 4), fs);
        case ffExponent:
            return ExponentFormText(value, precision, std::clamp(digits, 0, 4), fs);
        case ffFixed:
        case ffNumber:
        case ffCurrency: {
            digits = std::clamp(digits, 0, 18);
            Decimal d = ToFixed(value, precision, digits);
            // The number has more digits before the point than the precision covers, so the fixed
            // layout would show zeros in place of unknown digits. 1234567 with precision 3 is
            // written 1.23E+6.
            if (d.Exponent > precision) return ExponentFormText(value, precision, 0, fs);
            if (format == ffCurrency) return CurrencyText(d, digits, fs);
            std::string s = d.Negative ? "-" : "";
            return s + FixedText(d, digits, fs.DecimalSeparator, format == ffNumber ? fs.ThousandSeparator : 0);
        }
    }
    return {};
}

namespace {

// One section of a FormatFloat pattern, parsed.
struct FloatPattern {
    // A view into the caller's format, which must outlive the pattern. ApplyPattern walks it again
    // to place the literals.
    std::string_view Text;
    int IntPlaces = 0;       // 0 and # before the point
    // Stays -1 without a 0. In "#,##0" it is 3 of 4 places, so at least one digit is written.
    int FirstIntZero = -1;   // index among them of the first 0
    int FracPlaces = 0;      // 0 and # after the point
    // In "0.0#" it is 1 of 2 places: the first decimal is always written, the second only if it
    // isn't a trailing zero.
    int LastFracZero = 0;    // places after the point up to the last 0
    bool HasPoint = false;
    bool Thousands = false;
    bool Scientific = false;
    bool ExpSign = false;    // "E+": sign always
    int ExpDigits = 0;
};

// Finds the section with the given index between semicolons, not counting those inside quotes. A
// section that isn't there and one that is blank both come back empty, and FormatFloat treats them
// alike.
std::string_view SectionOf(std::string_view format, int index) {
    size_t start = 0;
    char quote = 0;
    int current = 0;
    for (size_t i = 0; i <= format.size(); ++i) {
        // Acts as if a semicolon followed the text, which closes the last section.
        char c = i < format.size() ? format[i] : ';';
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            if (current == index) return format.substr(start, i - start);
            ++current;
            start = i + 1;
        }
    }
    return {};
}

// Counts the places before any digit is written, because rounding and padding depend on the whole
// section. Quoted characters are skipped, and letters that mean nothing are left for ApplyPattern
// to copy.
FloatPattern ParsePattern(std::string_view text) {
    FloatPattern p;
    p.Text = text;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if ((c == 'E' || c == 'e') && i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-') &&
                   !p.Scientific) {
            p.Scientific = true;
            p.ExpSign = text[i + 1] == '+';
            i += 2;
            while (i < text.size() && text[i] == '0') {
                ++p.ExpDigits;
                ++i;
            }
            // Steps back onto the last character of the exponent, as the loop moves on by itself.
            --i;
        } else if (p.Scientific) {
            // After the exponent 0 and # no longer count as places of the number.
            continue;
        } else if (c == '0' || c == '#') {
            if (p.HasPoint) {
                ++p.FracPlaces;
                if (c == '0') p.LastFracZero = p.FracPlaces;
            } else {
                if (c == '0' && p.FirstIntZero < 0) p.FirstIntZero = p.IntPlaces;
                ++p.IntPlaces;
            }
        } else if (c == '.') {
            p.HasPoint = true;
        } else if (c == ',') {
            p.Thousands = true;
        }
    }
    return p;
}

// First works out the digits and the exponent, then walks the pattern and fills them in among the
// literals.
std::string ApplyPattern(const FloatPattern& p, double value, bool withSign, const TFormatSettings& fs) {
    Decimal d;
    int exponent = 0;
    if (p.Scientific) {
        // The places before the point set how many digits stand there. For 1234 in "00.0E+0", lead
        // is 2 and three digits are kept; the exponent becomes 4 - 2 = 2, and the output is
        // 12.3E+2.
        int lead = std::max(p.IntPlaces, 1);
        d = ToSignificant(value, std::clamp(lead + p.FracPlaces, 1, 18));
        if (!d.Digits.empty()) {
            exponent = d.Exponent - lead;
            d.Exponent = lead;
        }
    } else {
        d = ToFixed(value, 18, p.FracPlaces);
    }
    // Integer digits, then fraction digits with trailing zeros beyond the last 0 dropped.
    std::string intDigits = d.Exponent > 0 ? IntegerPart(d) : "";
    // The first 0 and the places after it set the least number of digits: 5 in "000" becomes 005.
    // Without a 0 nothing is added, so 0.5 in "#.##" is written .5.
    if (p.FirstIntZero >= 0 && static_cast<int>(intDigits.size()) < p.IntPlaces - p.FirstIntZero)
        intDigits.insert(0, p.IntPlaces - p.FirstIntZero - intDigits.size(), '0');
    std::string frac;
    for (int i = 0; i < p.FracPlaces; ++i) frac += DigitAt(d, d.Exponent + i);
    while (static_cast<int>(frac.size()) > p.LastFracZero && frac.back() == '0') frac.pop_back();

    std::string out;
    // withSign is false for a pattern's own negative section, which says itself how to mark the
    // value.
    if (withSign && d.Negative && !(d.Digits.empty())) out += '-';
    int intPlaceSeen = 0;
    int fracIndex = 0;
    int intLen = static_cast<int>(intDigits.size());
    // Digits not yet written when the point, the exponent or the end of the pattern is reached are
    // written there, so a pattern with too few places doesn't lose them.
    int intPos = 0;  // next integer digit to write
    bool inFraction = false;
    char quote = 0;
    auto putIntDigit = [&]() {
        out += intDigits[intPos++];
        // Grouping goes by the digits left, not by where the comma stands in the pattern.
        int left = intLen - intPos;
        if (p.Thousands && left > 0 && left % 3 == 0) out += fs.ThousandSeparator;
    };
    for (size_t i = 0; i < p.Text.size(); ++i) {
        char c = p.Text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                out += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '0' || c == '#') {
            if (!inFraction) {
                ++intPlaceSeen;
                // The first places take what exceeds the pattern, so that literals keep their
                // distance from the right: 12345 in "00-00" gives 123-45. With fewer digits than
                // places, the leading places write nothing.
                int remainingPlaces = p.IntPlaces - intPlaceSeen;  // places after this one
                while (intPos < intLen && intLen - intPos > remainingPlaces) putIntDigit();
            } else {
                if (fracIndex < static_cast<int>(frac.size())) out += frac[fracIndex];
                // Advances even where nothing is written, as a dropped zero still uses up its
                // place.
                ++fracIndex;
            }
        } else if (c == '.') {
            // The first point ends the integer part, and later ones are ignored. The separator is
            // left out when no decimals remain, so 2 in "0.##" is written 2.
            if (!inFraction) {
                while (intPos < intLen) putIntDigit();
                inFraction = true;
                if (!frac.empty()) out += fs.DecimalSeparator;
            }
        } else if (c == ',') {
            // Already noted as Thousands by ParsePattern; the character itself isn't written.
            continue;
        } else if ((c == 'E' || c == 'e') && p.Scientific && i + 1 < p.Text.size() &&
                   (p.Text[i + 1] == '+' || p.Text[i + 1] == '-')) {
            while (intPos < intLen) putIntDigit();
            out += c;
            out += ExponentText(exponent, p.ExpSign, p.ExpDigits);
            i += 2;
            while (i < p.Text.size() && p.Text[i] == '0') ++i;
            --i;
        } else {
            out += c;
        }
    }
    while (intPos < intLen) putIntDigit();
    return out;
}

}  // namespace

std::string FormatFloat(std::string_view format, double value) {
    return FormatFloat(format, value, FormatSettings());
}

std::string FormatFloat(std::string_view format, double value, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return SpecialText(value);
    // From 1e18 on the number has more integer digits than the 18 that are kept, so the pattern
    // gives way to the general form.
    if (format.empty() || std::fabs(value) >= 1e18) return FloatToStr(value, fs);
    std::string_view section = SectionOf(format, 0);
    bool withSign = true;
    if (value < 0) {
        std::string_view neg = SectionOf(format, 1);
        // Without a negative section the first one is used and gets a minus in front.
        if (!neg.empty()) {
            section = neg;
            withSign = false;
        }
    }
    FloatPattern p = ParsePattern(section);
    // A trial rounding with the section chosen so far, since the zero section goes by what would
    // be shown, not by the value: 0.001 in "0.00;-0.00;none" comes out as zero and selects the
    // third section.
    Decimal rounded = p.Scientific ? ToSignificant(value, 15) : ToFixed(value, 18, p.FracPlaces);
    if (rounded.Digits.empty()) {
        std::string_view zero = SectionOf(format, 2);
        if (!zero.empty()) p = ParsePattern(zero);
    }
    return ApplyPattern(p, value, withSign, fs);
}

namespace {

// The largest double, 1.7976931348623157E308, as FloatToStr's 15 digits round it.
constexpr long double kLargestDoubleText = 1.79769313486232E308L;

}  // namespace

bool TryStrToFloat(std::string_view text, double& value) { return TryStrToFloat(text, value, FormatSettings()); }

// Checks the text and copies it into `s` with a point as separator, the one from_chars expects.
// Thousand separators are not accepted. On failure `value` keeps what it held.
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    std::string s;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) s += text[i++];
    // Counts the digits on both sides of the separator together. With a point as separator, ".5"
    // and "5." both pass, a lone "." doesn't.
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) s += text[i++], ++digits;
    if (i < text.size() && text[i] == fs.DecimalSeparator) {
        s += '.';
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) s += text[i++], ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        s += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) s += text[i++];
        size_t expDigits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) s += text[i++], ++expDigits;
        // An exponent sign or letter needs at least one digit after it, so "1e" and "1e+" fail.
        if (expDigits == 0) return false;
    }
    // Whatever is left over, such as a unit or a second separator, makes the whole text invalid.
    if (i != text.size()) return false;
    // from_chars doesn't take a leading plus.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    const char* last = s.data() + s.size();
    double v = 0;
    if (std::from_chars(first, last, v).ec == std::errc()) {
        value = v;
        return true;
    }
    // Out of range. Below the smallest denormal the value is zero; above the largest double only
    // the 15-digit text of the largest double itself is taken, since FloatToStr writes it so.
    long double wide = 0;
    if (std::from_chars(first, last, wide).ec != std::errc()) return false;
    if (std::fabs(wide) <= std::numeric_limits<double>::max()) {
        value = static_cast<double>(wide);
        return true;
    }
    if (std::fabs(wide) > kLargestDoubleText) return false;
    // Wide is past the double range here, so just its sign is used and the magnitude is the
    // largest double. This lets the text FloatToStr writes for that number be read back.
    value = std::copysign(std::numeric_limits<double>::max(), static_cast<double>(wide));
    return true;
}

double StrToFloat(std::string_view text) { return StrToFloat(text, FormatSettings()); }

double StrToFloat(std::string_view text, const TFormatSettings& fs) {
    double v;
    if (!TryStrToFloat(text, v, fs))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return v;
}

// Reads decimal digits, or hexadecimal ones after "$" or "0x", with an optional sign in front.
// Leading spaces are skipped, but a space at the end fails like any other foreign character.
// `value` is set on success alone.
bool TryStrToInt64(std::string_view text, int64_t& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Covers an empty text as well as a sign or prefix with no digits after it.
    if (i >= text.size()) return false;
    uint64_t v = 0;
    // A decimal number must fit int64, whose negative side reaches one further. Hexadecimal ones
    // may use all 64 bits, so "$FFFFFFFFFFFFFFFF" is -1.
    const uint64_t limit = base == 16 ? std::numeric_limits<uint64_t>::max()
                                      : static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    for (; i < text.size(); ++i) {
        int digit;
        char c = text[i];
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Checks v * base + digit <= limit in a form that can't overflow itself.
        if (v > (limit - digit) / base) return false;
        v = v * base + digit;
    }
    // Negates in unsigned arithmetic, where the magnitude of the least int64 fits.
    value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

bool TryStrToInt(std::string_view text, int32_t& value) {
    int64_t v;
    if (!TryStrToInt64(text, v)) return false;
    // The text has already been parsed, so one of these characters can only come from a
    // hexadecimal prefix.
    bool hex = text.find_first_of("$xX") != std::string_view::npos;
    // Hexadecimal texts may fill all 32 bits: "$FFFFFFFF" gives -1, whereas the decimal 4294967295
    // fails the range check below.
    if (hex && v >= 0 && v <= 0xFFFFFFFFLL) v = static_cast<int32_t>(static_cast<uint32_t>(v));
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(std::string_view text) {
    int32_t v;
    if (!TryStrToInt(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return v;
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
    int32_t v;
    return TryStrToInt(text, v) ? v : fallback;
}

namespace {

// One locale with its separators. GetThreadLocale takes the first match in table order, so entries
// with a region must stand before the plain language: "de" would match "de_CH" too and give the
// wrong separators.
struct LocaleEntry {
    const char* Language;  // "de", "en_GB", ...
    LCID Id;
    char Decimal;
    char Thousands;
};

// Locales the family's programs run in; the first entry of a language is its default.
constexpr LocaleEntry kLocales[] = {
    {"de_AT", 3079, ',', '.'}, {"de_CH", 2055, '.', '\''}, {"de", 1031, ',', '.'},
    {"en_GB", 2057, '.', ','}, {"en", 1033, '.', ','},       {"fr", 1036, ',', ' '},
    {"es", 3082, ',', '.'},    {"it", 1040, ',', '.'},       {"bg", 1026, ',', ' '},
    {"cs", 1029, ',', ' '},    {"pl", 1045, ',', ' '},       {"ro", 1048, ',', '.'},
    {"sk", 1051, ',', ' '},    {"hr", 1050, ',', '.'},       {"ru", 1049, ',', ' '},
    {"nl", 1043, ',', '.'},
};

// Returns null for an id not in the table; the separator functions then use '.' and ','.
const LocaleEntry* FindLocale(LCID id) {
    for (const LocaleEntry& e : kLocales)
        if (e.Id == id) return &e;
    return nullptr;
}

}  // namespace

LCID GetThreadLocale() {
    const char* names[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
    for (const char* n : names) {
        const char* v = std::getenv(n);
        // An empty variable counts as unset. The first one with a value decides alone, so the ones
        // after it are not consulted even if it matches no entry and 1033 is returned.
        if (!v || !*v) continue;
        std::string_view tag(v);
        for (const LocaleEntry& e : kLocales) {
            std::string_view lang(e.Language);
            // The match must end at the end of the tag or at '_', '.' or '@', so a longer language
            // code that merely begins with "de" isn't taken for it.
            if (tag.substr(0, lang.size()) == lang &&
                (tag.size() == lang.size() || tag[lang.size()] == '_' || tag[lang.size()] == '.' ||
                 tag[lang.size()] == '@'))
                return e.Id;
        }
        return 1033;
    }
    return 1033;
}

char LocaleDecimalSeparator(LCID locale) {
    const LocaleEntry* e = FindLocale(locale);
    return e ? e->Decimal : '.';
}

char LocaleThousandSeparator(LCID locale) {
    const LocaleEntry* e = FindLocale(locale);
    return e ? e->Thousands : ',';
}
