/*
 * Checks how OleVariant reports its type, converts to text and numbers, compares and clears. Text
 * and floating-point conversions take the decimal separator from the process-wide
 * FormatSettings(), so tests that depend on it switch to German settings and put the saved copy
 * back at the end.
 */
#include "platform/exception.h"
#include "platform/format_settings.h"
#include "platform/variant.h"

#include <gtest/gtest.h>

TEST(OleVariant, TypesAndStringConversion) {
    const TFormatSettings saved = FormatSettings();
    FormatSettings() = GermanFormatSettings();
    struct Case {
        OleVariant Value;
        TVarType Type;
        const char* Text;
    };
    const Case cases[] = {
        {OleVariant(), TVarType::varEmpty, ""},
        {OleVariant("Gr\xC3\xBC\xC3\x9F"), TVarType::varString, "Gr\xC3\xBC\xC3\x9F"},
        {OleVariant(std::string()), TVarType::varString, ""},
        {OleVariant(-42), TVarType::varInteger, "-42"},
        {OleVariant(2800.07), TVarType::varDouble, "2800,07"},
        {OleVariant(3300.0), TVarType::varDouble, "3300"},
        {OleVariant(0.1), TVarType::varDouble, "0,1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Value.VarType(), c.Type) << c.Text;
        EXPECT_EQ(VarToStr(c.Value), c.Text);
        // An empty string is still a varString, so it has no text and yet is not IsEmpty.
        EXPECT_EQ(c.Value.IsEmpty(), c.Type == TVarType::varEmpty);
    }
    // The separator is looked up at conversion time: the same number gave "2800,07" under the
    // German settings.
    FormatSettings().DecimalSeparator = '.';
    EXPECT_EQ(VarToStr(OleVariant(2800.07)), "2800.07");
    FormatSettings() = saved;
}

TEST(OleVariant, NumbersFromStrings) {
    EXPECT_EQ(OleVariant("123").AsInteger(), 123);
    // Rounded, not cut off, which would give 7.
    EXPECT_EQ(OleVariant(7.6).AsInteger(), 8);
    EXPECT_EQ(OleVariant().AsInteger(), 0);
    // A string must be a number as a whole. Trailing letters, no text and a value above 2147483647
    // throw, whereas the empty variant above counts as 0.
    EXPECT_THROW(OleVariant("12a").AsInteger(), EConvertError);
    EXPECT_THROW(OleVariant("").AsInteger(), EConvertError);
    EXPECT_THROW(OleVariant("99999999999").AsInteger(), EConvertError);
    const TFormatSettings saved = FormatSettings();
    FormatSettings() = GermanFormatSettings();
    EXPECT_DOUBLE_EQ(OleVariant("2800,07").AsDouble(), 2800.07);
    EXPECT_THROW(OleVariant("2800,07x").AsDouble(), EConvertError);
    FormatSettings() = saved;
}

TEST(OleVariant, EqualityAndClear) {
    OleVariant v("text");
    EXPECT_EQ(v, OleVariant("text"));
    EXPECT_NE(v, OleVariant(1));
    // ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(v.StringPtr(), nullptr);
    EXPECT_EQ(*v.StringPtr(), "text");
    v.Clear();
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.StringPtr(), nullptr);
}
