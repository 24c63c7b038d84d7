// GUID text forms.

#include "foundation/GuidEx.h"
#include "platform/exception.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {
// Checks the conversions between a TGUID and its text forms of 38, 36, 32 and 22 characters, with
// kSample as the common value. FromString picks the form by the length of the text and takes
// hexadecimal digits in either letter case. Round trips with new GUIDs test writer and reader
// against each other, and texts that fit no form must raise EConvertError.
const TGUID kSample{0x3C75AB28, 0x6A46, 0x479C, {0x9A, 0x3E, 0x94, 0xF9, 0x2A, 0x0A, 0x06, 0x22}};
}

TEST(GuidEx, TextForms) {
    EXPECT_EQ(TGuidEx::ToString(kSample), "{3C75AB28-6A46-479C-9A3E-94F92A0A0622}");
    EXPECT_EQ(TGuidEx::ToString36(kSample), "3C75AB28-6A46-479C-9A3E-94F92A0A0622");
    EXPECT_EQ(TGuidEx::ToString32(kSample), "3C75AB286A46479C9A3E94F92A0A0622");
    EXPECT_EQ(TGuidEx::ToQuotedString(kSample), "'{3C75AB28-6A46-479C-9A3E-94F92A0A0622}'");
    EXPECT_EQ(TGuidEx::ToIfcGuid(GUID_NULL), std::string(22, '0'));
    std::string ifc = TGuidEx::ToIfcGuid(kSample);
    // The 128 bits are cut into 8 for the first two characters and 24 for each of the five groups
    // of four after them, which makes 22. Digits stand for 0 to 9, capitals for 10 to 35 and small
    // letters from 36 on, so 29 is T and 60 is y.
    EXPECT_EQ(ifc.size(), 22u);
    EXPECT_EQ(ifc.substr(0, 2), "0y");  // the top byte 0x3C = 0 * 64 + 60
    EXPECT_EQ(ifc.substr(2, 4), "TQie");  // 0x75AB28 = 29, 26, 44, 40
}

TEST(GuidEx, FromStringByLength) {
    struct Case {
        std::string Text;
        TGUID Expected;
    } cases[] = {
        {"", GUID_NULL},
        {std::string(22, '0'), GUID_NULL},
        {TGuidEx::ToIfcGuid(kSample), kSample},
        {"3c75ab286a46479c9a3e94f92a0a0622", kSample},
        {"3C75AB28-6A46-479C-9A3E-94F92A0A0622", kSample},
        {"{3C75AB28-6A46-479C-9A3E-94F92A0A0622}", kSample},
    };
    for (const auto& c : cases) EXPECT_EQ(TGuidEx::FromString(c.Text), c.Expected) << c.Text;
    for (int i = 0; i < 50; ++i) {
        TGUID g = TGuidEx::NewGuid();
        EXPECT_EQ(TGuidEx::FromString(TGuidEx::ToIfcGuid(g)), g);
        EXPECT_EQ(TGuidEx::FromIfcGuid(TGuidEx::ToIfcGuid(g)), g);
    }
    EXPECT_TRUE(TGuidEx::IsEmptyGuid(TGuidEx::EmptyGuid()));
    EXPECT_EQ(TGuidEx::EmptyGuid(), TGuidEx::FromString("{00000000-0000-0000-0000-000000000000}"));
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(kSample));
    // Any one byte set, in any of the four fields, makes a GUID not empty.
    for (size_t byte = 0; byte < sizeof(TGUID); ++byte) {
        TGUID g{};
        // A single bit in one byte must be enough, so a comparison that left out part of the 16
        // bytes would fail here.
        reinterpret_cast<uint8_t*>(&g)[byte] = 0x80;
        EXPECT_FALSE(TGuidEx::IsEmptyGuid(g)) << "byte " << byte;
    }
    EXPECT_TRUE(TGuidEx::EqualGuids(kSample, TGuidEx(kSample).GUID()));
}

TEST(GuidEx, MalformedTextsRaiseTheConversionError) {
    // The right length is not enough: the entries of 32, 36 and 38 characters fail on a wrong
    // digit, dash or brace.
    const std::string bad[] = {
        std::string(37, '0'),                          // wrong length
        "{3C75AB28-6A46-479C-9A3E-94F92A0A062}",       // 37
        "3C75AB28-6A46-479C-9A3E-94F92A0A062G",        // 36, not hexadecimal
        "3C75AB28x6A46x479Cx9A3Ex94F92A0A0622",        // 36, no dashes
        "{3C75AB28-6A46-479C-9A3E-94F92A0A0622)",      // 38, no closing brace
        "3C75AB28-6A46-479C-9A3E-94F92A0A06",          // 34
        "zz75ab286a46479c9a3e94f92a0a0622",            // 32, not hexadecimal
        "0",
    };
    for (const std::string& text : bad) EXPECT_THROW(TGuidEx::FromString(text), EConvertError) << text;
    try {
        TGuidEx::FromString("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid GUID value");
    }
    EXPECT_THROW(TGuidEx::FromIfcGuid("0000"), EConvertError);
}
