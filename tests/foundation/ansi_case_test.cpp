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

// Pairs in the order people read them; each also compared the other way round and through the keys.
TEST(AnsiCaseTest, WordSortPutsLettersFirstAndCaseSecond) {
    struct Case {
        const char* Before;
        const char* After;
    };
    const Case cases[] = {
        {"anna", "\xC3\x84rger"},             // anna < Ärger: an umlaut beside its base letter
        {"\xC3\x84rger", "Bert"},             // Ärger < Bert, where bytes put Ä after z
        {"anna", "Anna"},                      // lower before upper at the same letters
        {"Anna", "anne"},                      // letters before case
        {"arger", "\xC3\xA4rger"},             // no accent before an accent
        {"\xC3\xA4rger", "\xC3\x84rger"},      // then case
        {"Arger", "\xC3\xA4rger"},             // accents before case
        {"Mueller", "M\xC3\xBCller"},          // ü is u, not ue
        {"Muller", "M\xC3\xBCller"},
        {"Strasse", "Stra\xC3\x9F" "e"},        // ß is ss, after it when all else is equal
        {"Stra\xC3\x9F" "e", "Strasser"},
        {"\xC3\xA6on", "af"},                  // æ is ae
        {"eva", "\xC3\x89va"},                 // É beside e
        {"\xC3\xA1", "\xC3\xA0"},              // acute before grave
        {"\xC3\xA0", "\xC3\xA2"},              // grave before circumflex
        {"\xC3\xA2", "\xC3\xA4"},              // circumflex before diaeresis
        {"zz", "\xC3\xBE"},                    // þ after z
        {"\xC3\x98ystein", "Paul"},            // Ø is O
        {"\xC5\xA0" "ebek", "Tom"},             // Š is S
        {"x 1", "x1"},                         // other characters before digits
        {"x9", "xa"},                          // digits before letters
        {"user10", "user2"},                   // digit by digit
        {"coop", "co-op"},                     // hyphens count last
        {"cooa", "co-op"},
        {"Oneida", "O'Neill"},
        {"a", "ab"},
    };
    for (const Case& c : cases) {
        EXPECT_LT(AnsiCompareStr(c.Before, c.After), 0) << c.Before << " / " << c.After;
        EXPECT_GT(AnsiCompareStr(c.After, c.Before), 0) << c.Before << " / " << c.After;
        EXPECT_LT(AnsiSortKey(c.Before), AnsiSortKey(c.After)) << c.Before << " / " << c.After;
    }
    // Equal only when the bytes are: the order is total.
    EXPECT_EQ(AnsiCompareStr("M\xC3\xBCller", "M\xC3\xBCller"), 0);
    EXPECT_NE(AnsiCompareStr("\xE4\xB8\xAD", "\xE4\xB8\xAE"), 0);  // both "?" in Windows-1252
    EXPECT_NE(AnsiCompareStr("co-op", "coo-p"), 0);
}
}  // namespace
