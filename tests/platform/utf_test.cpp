// The one UTF-8/UTF-16 conversion, with the malformed inputs that files and callers bring.
#include "platform/ansi.h"
#include "platform/utf.h"

#include <gtest/gtest.h>

TEST(Utf, Utf8ToUtf16AndBack) {
    // In the malformed rows each rejected byte gives its own U+FFFD: C0 AF gives two and ED A0 80
    // three. The cut-off E2 82 also gives two, not one for the whole sequence.
    struct Case {
        const char* What;
        std::string Utf8;
        std::u16string Utf16;
        // Differs from Utf8 in the malformed rows, since a replaced byte comes back as EF BF BD.
        std::string Back;  // what the UTF-16 converts back to
    } cases[] = {
        {"ASCII", "NIM 3.30", u"NIM 3.30", "NIM 3.30"},
        {"two and three bytes", "K\xC3\xA4se \xE2\x82\xAC", u"K\u00E4se \u20AC", "K\xC3\xA4se \xE2\x82\xAC"},
        {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"overlong slash", "a\xC0\xAF", u"a\uFFFD\uFFFD", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut short", "x\xE2\x82", u"x\uFFFD\uFFFD", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"lone continuation", "\x80z", u"\uFFFDz", "\xEF\xBF\xBD" "z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.Utf8), c.Utf16) << c.What;
        EXPECT_EQ(Utf16ToUtf8(c.Utf16), c.Back) << c.What;
        std::string le;
        // Low byte first, so U+20AC is AC 20. A character past U+FFFF takes two units and thus
        // four bytes, and no byte order mark is expected.
        for (char16_t u : c.Utf16) le += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        EXPECT_EQ(Utf8ToUtf16LE(c.Utf8), le) << c.What;
    }
}

TEST(Utf, UnpairedSurrogatesBecomeReplacements) {
    // Only D83D DE00 forms a pair, U+1F600. D800 before a letter, DC00 on its own and D83D at the
    // very end become one replacement each.
    const std::u16string units = {u'a', 0xD800, u'b', 0xDC00, 0xD83D, 0xDE00, 0xD83D};
    EXPECT_EQ(Utf16ToUtf8(units), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(Utf, AnsiConversionUsesTheSameDecoder) {
    // The two bad bytes give two question marks, while the four-byte character, valid but absent
    // from Windows-1252, gives one.
    EXPECT_EQ(Utf8ToAnsi("K\xC3\xA4se \xE2\x82\xAC a\xC0\xAF \xF0\x9F\x98\x80"), "K\xE4se \x80 a?? ?");
    EXPECT_EQ(AnsiToUtf8("K\xE4se \x80\x81"), "K\xC3\xA4se \xE2\x82\xAC\xC2\x81");
}
