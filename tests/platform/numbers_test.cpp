// Number texts under the locales the server may inherit from its environment, their limits, and
// the read-back of what is written.
#include "platform/delphi_format.h"
#include "platform/exception.h"
#include "platform/format_settings.h"
#include "platform/variant.h"
#include "platform/test_locale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// Starts from the German settings and swaps only the two separators, so point and German texts
// differ in nothing else: 1234567.891 reads 1,234,567.89 under one and 1.234.567,89 under the
// other.
TFormatSettings PointSettings() {
    TFormatSettings fs = GermanFormatSettings();
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = ',';
    return fs;
}

class UnderLocale : public ::testing::TestWithParam<const char*> {};

}  // namespace

// Both locales write a decimal comma, so a conversion that asked the C library's locale would give
// 1234,5 where the point settings demand 1234.5.
TEST_P(UnderLocale, NumberTextsFollowTheSettingsOnly) {
    NIM_UNDER_LOCALE(locale, GetParam());
    const TFormatSettings point = PointSettings(), de = GermanFormatSettings();
    // A copy, since the next line overwrites the global object. The checks below are EXPECTs,
    // which carry on after a failure, so the restore at the end is still reached.
    const TFormatSettings saved = FormatSettings();
    FormatSettings() = point;  // the variant's conversion reads the global settings
    struct Case {
        const char* What;
        std::string Got;
        const char* Expected;
    } cases[] = {
        {"FloatToStr", FloatToStr(1234.5, point), "1234.5"},
        {"FloatToStr German", FloatToStr(1234.5, de), "1234,5"},
        {"FloatToStr small", FloatToStr(1.5e-7, point), "1.5E-7"},
        {"ffNumber", FloatToStrF(1234567.891, ffNumber, 18, 2, point), "1,234,567.89"},
        {"ffExponent", FloatToStrF(1234.5, ffExponent, 5, 2, de), "1,2345E+03"},
        {"Format %.3f", Format("%.3f", {1.5}, point), "1.500"},
        {"Format %n German", Format("%n", {1234567.891}, de), "1.234.567,89"},
        {"Format %g", Format("%g", {0.5}, point), "0.5"},
        {"FormatFloat", FormatFloat("#,##0.00", 1234.5, point), "1,234.50"},
        {"variant", VarToStr(OleVariant(2800.07)), "2800.07"},
        {"variant large", VarToStr(OleVariant(1.5e20)), "1.5E20"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.Got, c.Expected) << c.What;

    EXPECT_EQ(StrToFloat("2.75", point), 2.75);
    EXPECT_EQ(StrToFloat("2,75", de), 2.75);
    EXPECT_EQ(StrToFloat("-1.5E3", point), -1500);
    // Parsed with the global settings too, so it has to stay before the restore.
    EXPECT_EQ(OleVariant("2800.07").AsDouble(), 2800.07);
    FormatSettings() = saved;
}

INSTANTIATE_TEST_SUITE_P(Locales, UnderLocale, ::testing::Values("de_DE.UTF-8", "tr_TR.UTF-8"),
                         [](const auto& info) { return std::string(info.param).substr(0, 2); });

TEST(NumberTexts, WrittenTextsReadBackToTheSameValue) {
    const TFormatSettings de = GermanFormatSettings();
    const double values[] = {DBL_MAX, -DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(), 1e308, 0.1,
                             1.0 / 3, 123456789012345.0, 2800.07, -0.0};
    for (double v : values) {
        const std::string text = FloatToStr(v, de);
        double back = 0;
        ASSERT_TRUE(TryStrToFloat(text, back, de)) << text;
        // 15 digits: the text read back writes the same text again; the extremes come back exactly.
        EXPECT_EQ(FloatToStr(back, de), text);
        // Cut to 15 digits, DBL_MAX (1.7976931348623157E308) rounds up to 1.79769313486232E308,
        // which lies above every finite double. The reader must still accept that text and return
        // DBL_MAX itself; the next 15-digit text, ending in 233, is refused below.
        if (std::fabs(v) == DBL_MAX) {
            EXPECT_EQ(back, v) << text;
        }
    }
    double back = 0;
    EXPECT_FALSE(TryStrToFloat("1,79769313486233E308", back, de));  // beyond the largest double's text
    EXPECT_FALSE(TryStrToFloat("1E309", back, de));
    // Too small is not an error as too large is: the text is accepted and gives zero.
    EXPECT_TRUE(TryStrToFloat("1E-400", back, de));
    EXPECT_EQ(back, 0);
}

TEST(NumberTexts, FieldsAndDigitsBeyondTheLimitAreRefusedOrCapped) {
    const TFormatSettings de = GermanFormatSettings();
    EXPECT_EQ(IntToHex(5, 40), std::string(39, '0') + "5");
    // The digit count is a minimum: all 16 digits appear although 2 were asked for.
    EXPECT_EQ(IntToHex(0xFFFFFFFFFFFFFFFFull, 2), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(0xABC, 0), "ABC");
    // IntToHex cuts an excessive width down to kMaxFormatField, whereas Format throws for one.
    EXPECT_EQ(IntToHex(1, 1 << 30).size(), static_cast<size_t>(kMaxFormatField));
    EXPECT_EQ(Format("%*d", {kMaxFormatField, 1}, de).size(), static_cast<size_t>(kMaxFormatField));
    // Width, precision and argument index are each tried. 4294967296 is 2 to the 32nd and would
    // wrap to 0 in 32 bits, passing as a harmless width; 1 << 40 below does the same through an
    // argument.
    const char* refused[] = {"%99999999999d", "%.99999999999d", "%4294967296d", "%99999999999:d", "%.65536d"};
    for (const char* f : refused) EXPECT_THROW(Format(f, {1}, de), EConvertError) << f;
    EXPECT_THROW(Format("%*d", {int64_t{1} << 40, 1}, de), EConvertError);
    EXPECT_THROW(Format("%.*d", {kMaxFormatField + 1, 1}, de), EConvertError);
}
