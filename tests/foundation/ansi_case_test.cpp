#include "foundation/AnsiCase.h"

#include <gtest/gtest.h>

namespace {

TEST(AnsiCaseTest, UpperCaseFollowsWindows1252) {
    struct Case {
        std::string Utf8;
        std::string Upper;  // Windows-1252 bytes
    };
    const Case cases[] = {
        {"abc/xyz", "ABC/XYZ"},
        {"\xC3\xA4\xC3\xB6\xC3\xBC", "\xC4\xD6\xDC"},  // äöü
        {"\xC3\x9F", "\xDF"},                          // ß has no capital
        {"\xC3\xB7", "\xF7"},                          // ÷ is no letter
        {"\xC5\xA1\xC5\x93\xC5\xBE\xC3\xBF", "\x8A\x8C\x8E\x9F"},  // šœžÿ
        {"\xE2\x82\xAC", "\x80"},                      // €
        {"\xE4\xB8\xAD", "?"},                         // outside Windows-1252
    };
    for (const Case& c : cases) EXPECT_EQ(AnsiUpperCase(c.Utf8), c.Upper) << c.Utf8;
}

TEST(AnsiCaseTest, CompareIgnoresCase) {
    EXPECT_EQ(AnsiCompareText("\xC3\x84rger", "\xC3\xA4RGER"), 0);
    EXPECT_LT(AnsiCompareText("alpha", "Beta"), 0);
    EXPECT_GT(AnsiCompareText("\xC3\x84rger", "Zebra"), 0);  // Ä (C4) after Z
    EXPECT_LT(AnsiCompareText("abc", "abcd"), 0);
}

}  // namespace
