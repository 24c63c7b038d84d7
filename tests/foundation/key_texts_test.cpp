// Key fields, the three-valued Boolean, number and date texts, OEM conversion.

#include "foundation/ExceptionHandler.h"
#include "foundation/KeyTexts.h"
#include "foundation/NumberTexts.h"
#include "foundation/YGlobals.h"
#include "foundation/c_Tests.h"
#include "platform/command_line.h"
#include "platform/test_locale.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

// Builds the text of n filler characters that the tests expect for an unset value, so F(11) is
// what an 11-place number field holds for NoId.
const std::string F(size_t n) { return std::string(n, '\x04'); }

// Runs with a scripted host and a recorded message display; puts everything back afterwards.
class WithHost : public ::testing::Test {
protected:
    void SetUp() override {
        Host = std::make_shared<testsupport::FakeHost>();
        ModulDependentFunctions = Host;
        // The callback writes into Shown through this. Sink is declared after Shown and is
        // therefore destroyed before it, and TearDown drops it earlier still.
        Sink.emplace([this](const std::string& text) { Shown.push_back(text); });
        // DebugSwitch outlives the test, so its value is kept here and put back in TearDown; a
        // test may change it freely.
        SavedDebug = DebugSwitch;
        FormatSettings() = GermanFormatSettings();
    }
    void TearDown() override {
        ModulDependentFunctions.reset();
        Sink.reset();
        DebugSwitch = SavedDebug;
        // Drops the fixed clock a test may have set, so that later tests do not inherit its date.
        SetClockSource(nullptr);
        FormatSettings() = GermanFormatSettings();
    }
    std::shared_ptr<testsupport::FakeHost> Host;
    std::vector<std::string> Shown;
    std::optional<testsupport::MessageSink> Sink;
    bool SavedDebug = false;
};

}  // namespace

// The sign takes one of the field's places: -42 in 11 places is a minus and ten digits. The width
// is only a minimum, so 12345 in three places stays five characters long. Each type has its own
// unset value, which becomes fillers over the full width, while the values next to it, such as
// 65534 and 32766, are still written as numbers.
TEST(KeyTexts, NumbersToKeyFields) {
    struct Case {
        std::string Got, Expected;
    } cases[] = {
        {IntToKey(11, 42), "00000000042"},
        {IntToKey(11, -42), "-0000000042"},
        {IntToKey(11, -5), "-0000000005"},
        {IntToKey(11, NoId), F(11)},
        {IntToKey(3, 12345), "12345"},  // longer, never cut
        {IntToKey(1, 0), "0"},
        {IntToKey(11, -2147483647 - 1), "-2147483648"},
        // Fields wider than any key's: sign and zeros all the way
        {IntToKey(32, -42), "-" + std::string(29, '0') + "42"},
        {IntToKey(33, -42), "-" + std::string(30, '0') + "42"},
        {IntToKey(40, 7), std::string(39, '0') + "7"},
        {WordToKey(6, 42), "000042"},
        {WordToKey(6, 65534), "065534"},
        {WordToKey(6, NoWord), F(6)},
        {SmallIntToKey(6, -1), "-00001"},
        {SmallIntToKey(6, 32766), "032766"},
        {SmallIntToKey(6, NoSmallInt), F(6)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Got, c.Expected);
}

// Each append must leave the text before it alone, including fillers written by an earlier append.
// The last one again exceeds its width, so the key grows by five characters and not by three.
TEST(KeyTexts, AppendedFieldsFollowWhatTheKeyHolds) {
    std::string key = "A1";
    AppendIntToKey(key, 11, -42);
    AppendIntToKey(key, 11, NoId);
    AppendWordToKey(key, 6, 42);
    AppendWordToKey(key, 6, NoWord);
    AppendSmallIntToKey(key, 6, -1);
    AppendSmallIntToKey(key, 6, NoSmallInt);
    AppendIntToKey(key, 3, 12345);
    EXPECT_EQ(key, "A1-0000000042" + F(11) + "000042" + F(6) + "-00001" + F(6) + "12345");
}

TEST(KeyTexts, KeyFieldsAreTheFormatOfWidthAndPrecision) {
    for (int width : {1, 2, 6, 11}) {
        for (int32_t v : {0, 1, -1, 9, -9, 42, -42, 99999, -99999, 2147483646, -2147483647 - 1}) {
            // The precision in the format counts digits without the sign, so a negative value gets
            // one digit less. For -42 at width 6, w is 5 and the format gives "-00042", six
            // characters in all.
            int w = v < 0 ? width - 1 : width;
            EXPECT_EQ(IntToKey(static_cast<uint16_t>(width), v), Format("%*.*d", {w, w, v})) << width << " " << v;
            // The field is read with a width of 20 although the longest one here has 11
            // characters, so reading must also cope with a width that runs past the end of the
            // key.
            EXPECT_EQ(KeyToInt(IntToKey(static_cast<uint16_t>(width), v), 20, 1), v);
        }
    }
}

// Positions in the buffer count from 1. The dots show which bytes stay untouched, and since the
// buffer has no terminating zero, each comparison gives the length itself. Unlike IntToKey, the
// buffer writer cuts a number that is too long and keeps its last digits.
TEST(KeyTexts, BufferWritersFillTheirPlaceOnly) {
    char buf[12];
    std::memset(buf, '.', sizeof buf);
    IntToKeyBuf(5, 123456, buf, 3);  // last five digits at positions 3..7
    EXPECT_EQ(std::string(buf, 12), "..23456.....");
    IntToKeyBuf(3, NoId, buf, 8);
    EXPECT_EQ(std::string(buf, 12), "..23456\x04\x04\x04..");
    // A width of 0 must write nothing; the dot at position 1 in the next comparison proves it.
    IntToKeyBuf(0, 9, buf, 1);
    WordToKeyBuf(2, 7, buf, 11);
    // The literal is split before "07" because a hex escape takes in all hex digits that follow
    // it.
    EXPECT_EQ(std::string(buf, 12), "..23456\x04\x04\x04" "07");
    WordToKeyBuf(2, NoWord, buf, 1);
    EXPECT_EQ(std::string(buf, 3), "\x04\x04" "2");
}

// The arguments are the key, the width of the field and its position counted from 1. Blanks may
// precede the sign or the digits but not stand between them, and whatever cannot be read or does
// not fit the type gives that type's unset value. So 70000 is no word, and 40000 is a valid number
// but too large for a SmallInt.
TEST(KeyTexts, KeyFieldsBackToValues) {
    EXPECT_EQ(KeyToInt(F(5), 5, 1), NoId);
    EXPECT_EQ(KeyToInt("00042", 5, 1), 42);
    EXPECT_EQ(KeyToInt(" 42", 3, 1), 42);
    EXPECT_EQ(KeyToInt("42a", 3, 1), NoId);
    EXPECT_EQ(KeyToInt("", 5, 1), NoId);
    EXPECT_EQ(KeyToInt("AB00042XY", 5, 3), 42);
    EXPECT_EQ(KeyToInt("AB", 5, 10), NoId);  // beyond the key
    EXPECT_EQ(KeyToInt(IntToKey(11, -5), 11, 1), -5);
    EXPECT_EQ(KeyToInt("99999999999", 11, 1), NoId);  // no Integer
    EXPECT_EQ(KeyToInt("+0042", 5, 1), 42);
    EXPECT_EQ(KeyToInt(" -042", 5, 1), -42);
    EXPECT_EQ(KeyToInt("-", 1, 1), NoId);
    EXPECT_EQ(KeyToInt(" - 42", 5, 1), NoId);
    EXPECT_EQ(KeyToInt(std::string(19, '0') + "7", 20, 1), 7);                 // past the short sum
    EXPECT_EQ(KeyToInt(std::string(20, '9'), 20, 1), NoId);                    // past Int64
    EXPECT_EQ(KeyToSmallInt("-" + std::string(18, '0') + "5", 20, 1), -5);
    EXPECT_EQ(KeyToWord("00042", 5, 1), 42);
    EXPECT_EQ(KeyToWord("70000", 5, 1), NoWord);
    EXPECT_EQ(KeyToWord("-0001", 5, 1), NoWord);
    EXPECT_EQ(KeyToSmallInt("-0001", 5, 1), -1);
    EXPECT_EQ(KeyToSmallInt("40000", 5, 1), NoSmallInt);
    EXPECT_EQ(KeyToSmallInt(F(6), 6, 1), NoSmallInt);

    // Leading blanks are dropped and the text is filled up again on the right to the full width. A
    // field of blanks only becomes fillers, unless the last argument is true, which keeps the
    // blanks; an empty key gives fillers in either case.
    EXPECT_EQ(KeyToStr("  ab ", 5, 1, false), "ab   ");
    EXPECT_EQ(KeyToStr("     ", 5, 1, false), F(5));
    EXPECT_EQ(KeyToStr("     ", 5, 1, true), "     ");
    EXPECT_EQ(KeyToStr("", 5, 1, true), F(5));
    // The filler stands at position 1, in front of the field, which itself holds "abc"; the
    // expected result is nevertheless fillers only.
    EXPECT_EQ(KeyToStr("\x04" "abc", 3, 2, true), F(3));
    EXPECT_EQ(KeyToStr("XYab", 5, 3, false), "ab   ");  // short field padded to the width

    EXPECT_EQ(KeyChar("abc", 2), 'b');
    // A position past the end gives the filler, and so does 0, since the first character has
    // position 1.
    EXPECT_EQ(KeyChar("abc", 4), '\x04');
    EXPECT_EQ(KeyChar("abc", 0), '\x04');
}

// A field's digits are checked while they are summed: any character that is no digit, wherever it
// stands and whatever its code lies next to, makes the field no number.
TEST(KeyTexts, KeyFieldsWithANonDigitAnywhereAreNoNumber) {
    // The characters are picked to catch a loose digit check: '/' and ':' lie directly before '0'
    // and after '9', and \xb9 is '9' with its top bit set. The entry with a zero byte states its
    // length, because a string made from the bare literal would end at that byte.
    const struct {
        std::string field;
        int32_t value;
    } cases[] = {
        {"12345", 12345},          {"1/345", NoId},   {"1:345", NoId},       {"12 45", NoId},
        {"1234\x04", NoId},        {"\x04" "2345", NoId}, {std::string("12\0" "45", 5), NoId},
        {"-1234", -1234},          {"-12-4", NoId},   {"1234\xb9", NoId},    {"+1+34", NoId},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyToInt(c.field, 5, 1), c.value) << c.field;
    // The longest field summed in one pass, and the first one past it, with a letter last.
    EXPECT_EQ(KeyToInt(std::string(17, '0') + "7", 18, 1), 7);
    // Seventeen zeros and a letter fill 18 places and the next line fills 19, so the bad last
    // character is met on both sides of the limit.
    EXPECT_EQ(KeyToInt(std::string(17, '0') + "A", 18, 1), NoId);
    EXPECT_EQ(KeyToInt(std::string(18, '0') + "A", 19, 1), NoId);
    EXPECT_EQ(KeyToWord("00042", 5, 1), 42);
    EXPECT_EQ(KeyToWord("000\x7f" "2", 5, 1), NoWord);
}

TEST(KeyTexts, SearchKeyWithFillersKeepsItsLeadingFields) {
    // Table letter, index letter, one id and an open second id: the fillers mark the wildcard part.
    std::string key = "A1" + IntToKey(11, 42) + IntToKey(11, NoId);
    // Two letters and two fields of 11 make 24. The first id therefore starts at position 3 and
    // the second at 14, while find_first_of counts from 0 and reports 13 for that same place.
    ASSERT_EQ(key.size(), 24u);
    EXPECT_EQ(KeyToInt(key, 11, 3), 42);
    EXPECT_EQ(KeyToInt(key, 11, 14), NoId);
    EXPECT_EQ(key.find_first_of(KeyFiller), 13u);
}

// The key character is read from the first position only, in either case of the letter, and an
// empty text counts as unknown. For bytes, 127 is the unknown state, and a value such as 200 that
// is none of the three reads as true.
TEST(KeyTexts, BooleanStates) {
    EXPECT_EQ(BooleanStateToByte(bsUnknown), 127);
    EXPECT_EQ(BooleanStateToByte(bsFALSE), 0);
    EXPECT_EQ(BooleanStateToByte(bsTRUE), 1);
    EXPECT_EQ(ByteToBooleanState(127), bsUnknown);
    EXPECT_EQ(ByteToBooleanState(0), bsFALSE);
    EXPECT_EQ(ByteToBooleanState(1), bsTRUE);
    EXPECT_EQ(ByteToBooleanState(200), bsTRUE);
    EXPECT_EQ(BooleanStateToKeyChar(bsFALSE), ' ');
    EXPECT_EQ(BooleanStateToKeyChar(bsTRUE), 'X');
    EXPECT_EQ(BooleanStateToKeyChar(bsUnknown), '\x04');
    EXPECT_EQ(KeyCharToBooleanState(" "), bsFALSE);
    EXPECT_EQ(KeyCharToBooleanState("x"), bsTRUE);
    EXPECT_EQ(KeyCharToBooleanState("X rest"), bsTRUE);
    EXPECT_EQ(KeyCharToBooleanState("\x04"), bsUnknown);
    EXPECT_EQ(KeyCharToBooleanState(""), bsUnknown);
}

// A comma alone is the decimal sign, while a comma followed by a dot is a grouping mark and
// disappears. Text that cannot be read gives 0, and only the debug switch makes such a failure
// visible.
TEST_F(WithHost, TolerantFloatParsing) {
    DebugSwitch = false;
    EXPECT_DOUBLE_EQ(StrToFloatTolerant("1,234.5"), 1234.5);
    EXPECT_DOUBLE_EQ(StrToFloatTolerant("1,5"), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloatTolerant(" -2.25 "), -2.25);
    EXPECT_DOUBLE_EQ(StrToFloatTolerant("1.234,5"), 0);  // becomes 1.234.5
    EXPECT_DOUBLE_EQ(StrToFloatTolerant("   "), 0);
    EXPECT_TRUE(Shown.empty());  // without the debug switch nothing is shown

    DebugSwitch = true;
    EXPECT_DOUBLE_EQ(StrToFloatTolerant("   "), 0);
    EXPECT_DOUBLE_EQ(StrToFloatTolerant("\t \r\n"), 0);
    EXPECT_TRUE(Shown.empty());  // blank text, control characters too, is no failure
    EXPECT_DOUBLE_EQ(StrToFloatTolerant("abc"), 0);
    // Exactly one message is expected after three failing or blank inputs, and the assertion stops
    // the test before Shown[0] is read from an empty list.
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], "YUtils(2607) --> 'abc' is not a valid floating point value");
}

TEST_F(WithHost, FloatToStrDotIgnoresTheLocale) {
    EXPECT_EQ(FloatToStrDot(1234.5), "1234.5");
    EXPECT_EQ(FloatToStrDot(-0.25), "-0.25");
    // The fixture sets German settings with a comma, so this would notice a dot left behind by the
    // conversion.
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');  // unchanged afterwards
    ModulDependentFunctions.reset();
    EXPECT_THROW(FloatToStrDot(1.0), Exception);  // needs the host's normalisation
}

TEST_F(WithHost, FloatTextsIgnoreTheProcessLocale) {
    // C library functions such as strtod and printf follow the process locale, where the comma is
    // the German decimal sign. The dots expected below show that this does not reach the results.
    NIM_UNDER_LOCALE(german, "de_DE.UTF-8");
    EXPECT_EQ(FloatToStrDot(1234.5), "1234.5");
    EXPECT_EQ(FloatToStrDot(-0.25), "-0.25");
    EXPECT_DOUBLE_EQ(StrToFloatTolerant("2,75"), 2.75);
    EXPECT_DOUBLE_EQ(StrToFloatTolerant("1,234.5"), 1234.5);
}

// Dates become year, month and day in one number, and times hour, minute and second: 14:05:09
// gives 140509. Being numbers, they lose leading zeros, so 08:30:00 is 83000. A zero date and an
// unknown kind letter both give 0.
TEST_F(WithHost, DateAndTimeIntegersGoThroughTheHost) {
    SetClockSource([] { return EncodeDate(2025, 7, 23) + EncodeTime(14, 5, 9, 0); });
    EXPECT_EQ(TodayToInt(), 20250723);
    EXPECT_EQ(NowTimeToInt(), 140509);
    EXPECT_EQ(DateTimeToInt(EncodeDate(2024, 2, 29), 'D'), 20240229);
    EXPECT_EQ(DateTimeToInt(EncodeDate(2024, 2, 29) + EncodeTime(8, 30, 0, 0), 'T'), 83000);
    EXPECT_EQ(DateTimeToInt(0, 'D'), 0);
    EXPECT_EQ(DateTimeToInt(EncodeDate(2024, 2, 29), 'X'), 0);
    EXPECT_EQ(Host->Calls.front(), "date:23.07.2025");
}

TEST_F(WithHost, TodayIsTheHarnesssDateWhileTheHarnessIsEnabled) {
    SetClockSource([] { return EncodeDate(2025, 7, 23) + EncodeTime(14, 5, 9, 0); });
    SetCommandLine({"prog", "-date=24.12.2026"});
    // Remembers whether a harness existed before, so that Restore finalizes only one that this
    // test has made.
    const bool made = AppTests() == nullptr;
    InitAppTests();
    // Cleaning up in a destructor also covers an exception in the middle of the test. The harness
    // is disabled before it is finalized, because AppTests() is still needed for that call.
    struct Restore {
        bool made;
        ~Restore() {
            AppTests()->SetEnabled(false);
            if (made) FinalizeAppTests();
            ResetCommandLine();
        }
    } restore{made};
    EXPECT_EQ(TodayToInt(), 20250723) << "the harness starts disabled";
    AppTests()->SetEnabled(true);
    EXPECT_EQ(TodayToInt(), 20261224);
    // The command line is replaced without initialising the harness again; the new switch must
    // take effect at the next call.
    SetCommandLine({"prog", "-date=xyz"});
    EXPECT_EQ(TodayToInt(), 20250723) << "no date in the switch: the clock's";
    SetCommandLine({"prog", "-date=24.12.26"});
    EXPECT_EQ(TodayToInt(), 20261224) << "a two-digit year lies in the century window";
    AppTests()->SetEnabled(false);
    SetCommandLine({"prog", "-date=24.12.2026"});
    EXPECT_EQ(TodayToInt(), 20250723);
}

TEST(NumberTexts, SeparatorsBetweenLocales) {
    // The last argument decides about the thousands separator: with false only the decimal dot
    // changes, which turns "1,234.5" into "1,234,5".
    EXPECT_EQ(ConvertNumberSeparators("1,234.5", 1033, 1031, true), "1.234,5");
    EXPECT_EQ(ConvertNumberSeparators("1,234.5", 1033, 1031, false), "1,234,5");
    EXPECT_EQ(ConvertNumberSeparators("1.234,5", 1031, 1031, true), "1.234,5");
    // The user's notation is the format settings', whatever the process locale says.
    const TFormatSettings saved = FormatSettings();
    const char* old = std::getenv("LC_ALL");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    // Afterwards old only tells whether the variable was set, so that an unset one is removed
    // again and not left empty.
    const std::string oldLocale = old ? old : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    FormatSettings().DecimalSeparator = '.';
    FormatSettings().ThousandSeparator = ',';
    EXPECT_EQ(LocalToGermanNumberText("2.5*3"), "2,5*3");
    EXPECT_EQ(GermanToLocalNumberText("1.000,5"), "1,000.5");
    FormatSettings() = GermanFormatSettings();
    setenv("LC_ALL", "en_US.UTF-8", 1);
    EXPECT_EQ(LocalToGermanNumberText("2,5"), "2,5");
    EXPECT_EQ(GermanToLocalNumberText("1.000,5"), "1.000,5");
    // Settings without a thousands separator leave the German one as it stands.
    FormatSettings().DecimalSeparator = '.';
    FormatSettings().ThousandSeparator = '\0';
    EXPECT_EQ(GermanToLocalNumberText("1.000,5"), "1.000.5");
    EXPECT_EQ(LocalToGermanNumberText("1000.5"), "1000,5");
    FormatSettings() = saved;
    if (old)
        setenv("LC_ALL", oldLocale.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// An empty text gives 0 and the 1979 name, here in lower case, gives 1; other texts give 2, even
// an unknown one.
TEST(NumberTexts, AccountingMethods) {
    EXPECT_EQ(StrToRebMethod(""), 0);
    EXPECT_EQ(StrToRebMethod("reb23003-1979"), 1);
    EXPECT_EQ(StrToRebMethod("REB23003-2009"), 2);
    EXPECT_EQ(StrToRebMethod("anything"), 2);
}

TEST(NumberTexts, OemCharactersOnlyWhenTheConfigurationAsks) {
    // The two strings correspond position by position. \xA9 becomes \xAE, which is itself an entry
    // that becomes \xB3, so a character already converted must not be looked up a second time.
    const std::string dos = "\x81\x84\x8E\x94\x99\x9A\xA9\xAE\xB8\xE1\xE6\xED\xFD";
    const std::string ansi = "\xFC\xE4\xC4\xF6\xD6\xDC\xAE\xB3\xA9\xDF\xB5\xF8\xB2";
    EXPECT_EQ(ConvertOemChars(dos), dos);  // no configuration
    testsupport::ScopedConfig config;
    EXPECT_EQ(ConvertOemChars(dos), dos);  // switched off
    config->Code = true;
    // \xB3 is ambiguous, and its neighbours decide. After an m or M, at the end or before a blank,
    // it stays; before a letter or as the first byte it becomes \xFC.
    struct Case {
        std::string In, Out;
    } cases[] = {
        {dos, ansi},                        // AE becomes B3 and is not turned into FC again
        {"\xB3" "abc", "\xFC" "abc"},       // first byte always
        {"5 m\xB3", "5 m\xB3"},             // cube sign at the end
        {"5 M\xB3 Beton", "5 M\xB3 Beton"}, // cube sign before a blank
        {"m\xB3x", "m\xFCx"},               // a letter follows: an umlaut
        {"Gr\x94\xE1" "e", "Gr\xF6\xDF" "e"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertOemChars(c.In), c.Out) << c.In;
}
