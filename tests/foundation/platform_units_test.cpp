// The platform stand-ins the foundation stands on: ANSI texts, Delphi-style formatting and parsing,
// the command line, named mutexes, account ids.

#include "platform/account.h"
#include "platform/ansi.h"
#include "platform/command_line.h"
#include "platform/delphi_format.h"
#include "platform/exception.h"
#include "platform/named_mutex.h"
#include "platform/os_version.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The first field is only the label shown on failure and may differ from the format used. The
// result is computed while the table is being built.
struct FormatCase {
    const char* Format;
    std::string Expected;
    std::string Got;
};

}  // namespace

TEST(Ansi, RoundTripsWindows1252) {
    std::string all;
    // Includes 81, 8D, 8F, 90 and 9D, to which Windows-1252 assigns no character; they have to
    // survive the round trip too. The counter is an int, since a char could not reach 0x100.
    for (int b = 0x20; b < 0x100; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
    EXPECT_EQ(AnsiToUtf8("\x80 \xE4\xF6\xFC\xDF"), "\xE2\x82\xAC \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F");
    EXPECT_EQ(AnsiToUtf8("\x9F"), "\xC5\xB8");  // Y with diaeresis
    // No 1252 byte for a Cyrillic letter; a broken sequence counts per byte.
    EXPECT_EQ(Utf8ToAnsi("a\xD0\x96" "b"), "a?b");
    // The lead byte announces a second byte that never comes, so it is replaced on its own.
    EXPECT_EQ(Utf8ToAnsi("a\xC3"), "a?");
    // Overlong forms never decode to the character they hide; bad lead bytes count per byte.
    EXPECT_EQ(Utf8ToAnsi("\xC0\xAF"), "??");
    EXPECT_EQ(Utf8ToAnsi("\xE0\x80\xAF"), "???");
    // The lead byte and the two bytes after it each give a question mark, and reading resumes at
    // the "x".
    EXPECT_EQ(Utf8ToAnsi("\xF8\x80\x80x"), "???x");
    EXPECT_EQ(Utf8ToAnsi("\xED\xA0\x80"), "???");
}

TEST(DelphiFormat, FormatSpecifiers) {
    const TFormatSettings de = GermanFormatSettings();
    // A star takes its value from the arguments, so {11, 11, 42} means width 11 and precision 11.
    // For integers the precision is the minimum number of digits, with the sign on top: -5 at
    // 10.10 comes out 11 characters long. For strings it is the maximum length. A negative int is
    // shown by %x and %u as its 32-bit pattern. An index such as %1:s selects its argument
    // directly.
    const FormatCase cases[] = {
        {"%*.*d", "00000000042", Format("%*.*d", {11, 11, 42}, de)},
        {"%*.*d negative", "-0000000005", Format("%*.*d", {10, 10, -5}, de)},
        {"%5d", "   42", Format("%5d", {42}, de)},
        {"%-5d|", "42   |", Format("%-5d|", {42}, de)},
        {"%.3d", "-005", Format("%.3d", {-5}, de)},
        {"%x", "FF", Format("%x", {255}, de)},
        {"%.4x", "00FF", Format("%.4x", {255}, de)},
        {"%x of -1", "FFFFFFFF", Format("%x", {-1}, de)},
        {"%u of -1", "4294967295", Format("%u", {-1}, de)},
        {"%d int64", "-9000000000", Format("%d", {-9000000000LL}, de)},
        {"%s --> %s", "a --> b", Format("%s --> %s", {"a", std::string("b")}, de)},
        {"%.2s", "ab", Format("%.2s", {"abc"}, de)},
        {"%-*s|", "ab   |", Format("%-*s|", {5, "ab"}, de)},
        {"%1:s %0:s", "b a", Format("%1:s %0:s", {"a", "b"}, de)},
        {"%f", "1234,50", Format("%f", {1234.5}, de)},
        {"%7.3f", "  1,500", Format("%7.3f", {1.5}, de)},
        {"%.0f", "3", Format("%.0f", {2.6}, de)},
        {"%n", "1.234.567,89", Format("%n", {1234567.891}, de)},
        {"%e", "1,23450000000000E+003", Format("%e", {1234.5}, de)},
        {"%g", "0,5", Format("%g", {0.5}, de)},
        {"%m", "-1.234,50 \xE2\x82\xAC", Format("%m", {-1234.5}, de)},
        {"%%", "100%", Format("100%%", {}, de)},
        {"%d.%.2d", "3300.03", Format("%d.%.2d", {3300, 3}, de)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Got, c.Expected) << c.Format;
}

TEST(DelphiFormat, MismatchedArgumentsRaise) {
    // Arguments are not converted to suit the specifier: even an integer for %f is refused. Too
    // few arguments and a lone percent sign raise as well.
    EXPECT_THROW(Format("%d", {"x"}), EConvertError);
    EXPECT_THROW(Format("%d %d", {1}), EConvertError);
    EXPECT_THROW(Format("%s", {1.5}), EConvertError);
    EXPECT_THROW(Format("%f", {1}), EConvertError);
    EXPECT_THROW(Format("%", {}), EConvertError);
    try {
        Format("%q", {1});
        // Reached only if nothing was thrown; the message text is checked in the handler.
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Format '%q' invalid or incompatible with argument");
    }
}

TEST(DelphiFormat, FloatTexts) {
    const TFormatSettings de = GermanFormatSettings();
    // FloatToStr keeps 15 significant digits, which hides the noise in 0.1 + 0.2. It changes to
    // exponent form at 1E15 and for 1E-5, but not yet for 0.0001. In ffFixed the precision is
    // applied before the decimals: 1.23456789 at 4 digits becomes 1.235 and is then filled up to
    // 1,235000. A value that rounds to zero loses its minus sign. FormatFloat sections stand for
    // positive, negative and zero, and the negative section supplies its own sign.
    const FormatCase cases[] = {
        {"1234.5", "1234,5", FloatToStr(1234.5, de)},
        {"0.1", "0,1", FloatToStr(0.1, de)},
        {"-2.5", "-2,5", FloatToStr(-2.5, de)},
        {"0", "0", FloatToStr(0.0, de)},
        {"1/3", "0,333333333333333", FloatToStr(1.0 / 3, de)},
        {"15 digits", "123456789012345", FloatToStr(123456789012345.0, de)},
        {"1e15", "1E15", FloatToStr(1e15, de)},
        {"0.0001", "0,0001", FloatToStr(0.0001, de)},
        {"1e-5", "1E-5", FloatToStr(1e-5, de)},
        {"1.5e-7", "1,5E-7", FloatToStr(1.5e-7, de)},
        {"representation noise", "0,3", FloatToStr(0.1 + 0.2, de)},
        {"nan", "NAN", FloatToStr(std::nan(""), de)},
        {"ffFixed precision first", "1,235000", FloatToStrF(1.23456789, ffFixed, 4, 6, de)},
        {"ffFixed", "-0,50", FloatToStrF(-0.5, ffFixed, 15, 2, de)},
        {"ffFixed rounds to zero", "0,00", FloatToStrF(-0.001, ffFixed, 15, 2, de)},
        {"ffNumber", "1.234,50", FloatToStrF(1234.5, ffNumber, 15, 2, de)},
        {"ffExponent", "1,235E+03", FloatToStrF(1234.56, ffExponent, 4, 2, de)},
        {"ffCurrency", "1.234,50 \xE2\x82\xAC", FloatToStrF(1234.5, ffCurrency, 15, 2, de)},
        {"FormatFloat 0.00", "1234,50", FormatFloat("0.00", 1234.5, de)},
        {"FormatFloat #,##0.00", "1.234.567,50", FormatFloat("#,##0.00", 1234567.5, de)},
        {"FormatFloat #.##", ",5", FormatFloat("#.##", 0.5, de)},
        {"FormatFloat 000", "007", FormatFloat("000", 7, de)},
        {"FormatFloat 0.###", "1,5", FormatFloat("0.###", 1.5, de)},
        {"FormatFloat negative section", "(3,50)", FormatFloat("0.00;(0.00)", -3.5, de)},
        {"FormatFloat zero section", "zero", FormatFloat("0.00;;'zero'", 0, de)},
        {"FormatFloat literal", "12 m", FormatFloat("0 'm'", 12, de)},
        {"FormatFloat scientific", "1,23E+03", FormatFloat("0.00E+00", 1234.5, de)},
        {"FormatFloat empty", "1234,5", FormatFloat("", 1234.5, de)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Got, c.Expected) << c.Format;
}

// Exact binary ties round half away from zero on the decimal digits, not half to even.
TEST(DelphiFormat, RoundsTiesAwayFromZero) {
    const TFormatSettings de = GermanFormatSettings();
    // 0.125, 2.5 and 0.25 are exact in binary, so these are real ties. Rounding half to even would
    // turn 0.125 into 0,12 and 2.5 into 2. The case 9.5 also checks that the carry adds a digit.
    const FormatCase cases[] = {
        {"%.2f of 0.125", "0,13", Format("%.2f", {0.125}, de)},
        {"%.0f of 2.5", "3", Format("%.0f", {2.5}, de)},
        {"%.0f of 0.5", "1", Format("%.0f", {0.5}, de)},
        {"%.1f of -0.25", "-0,3", Format("%.1f", {-0.25}, de)},
        {"%.0n of 1234.5", "1.235", Format("%.0n", {1234.5}, de)},
        {"%.1m of 0.25", "0,3 \xE2\x82\xAC", Format("%.1m", {0.25}, de)},
        {"ffFixed of 0.125", "0,13", FloatToStrF(0.125, ffFixed, 15, 2, de)},
        {"ffFixed of 9.5 carries", "10", FloatToStrF(9.5, ffFixed, 15, 0, de)},
        {"ffExponent of 1234.5", "1,235E+03", FloatToStrF(1234.5, ffExponent, 4, 2, de)},
        {"ffGeneral of 2.5 at one digit", "3", FloatToStrF(2.5, ffGeneral, 1, 0, de)},
        {"FormatFloat 0 of 2.5", "3", FormatFloat("0", 2.5, de)},
        {"FormatFloat 0.00 of -0.125", "-0,13", FormatFloat("0.00", -0.125, de)},
        // Not a tie in binary: 1.005 is stored a little below it.
        {"FormatFloat 0.00 of 1.005", "1,00", FormatFloat("0.00", 1.005, de)},
        {"%.0f of 0.49", "0", Format("%.0f", {0.49}, de)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Got, c.Expected) << c.Format;
}

TEST(DelphiFormat, ParsesFloatsWithTheGivenSeparator) {
    TFormatSettings de = GermanFormatSettings();
    TFormatSettings dot = de;
    dot.DecimalSeparator = '.';
    double v = 0;
    // Blanks around a number are accepted for floats.
    EXPECT_TRUE(TryStrToFloat(" 2,5 ", v, de));
    EXPECT_DOUBLE_EQ(v, 2.5);
    EXPECT_TRUE(TryStrToFloat("-1,5e3", v, de));
    EXPECT_DOUBLE_EQ(v, -1500);
    EXPECT_TRUE(TryStrToFloat("1.5", v, dot));
    EXPECT_DOUBLE_EQ(v, 1.5);
    // Only the decimal separator of the settings counts, so "1.5" fails here although it parses
    // with the dot settings. Grouping is not accepted, a lone separator has no digits, and 1e999
    // exceeds the range of a double.
    for (const char* bad : {"", " ", "1.5", "1,5e", "abc", "1,2,3", "1 000", ",", "1e999"})
        EXPECT_FALSE(TryStrToFloat(bad, v, de)) << bad;
    try {
        StrToFloat("abc", de);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
    }
}

TEST(DelphiFormat, ParsesIntegersAsValDoes) {
    int32_t v = 0;
    // Leading blanks are allowed but trailing ones are not, as "42 " shows below. Both $ and 0x
    // introduce hexadecimal digits.
    EXPECT_TRUE(TryStrToInt("  -42", v));
    EXPECT_EQ(v, -42);
    EXPECT_TRUE(TryStrToInt("$FF", v));
    EXPECT_EQ(v, 255);
    EXPECT_TRUE(TryStrToInt("0x7FFFFFFF", v));
    EXPECT_EQ(v, 2147483647);
    // The lowest 32-bit value must parse, although its digits without the sign, 2147483648, are
    // one above the highest and fail on their own.
    EXPECT_TRUE(TryStrToInt("-2147483648", v));
    for (const char* bad : {"", "42 ", "4a", "2147483648", "+", "--1"}) EXPECT_FALSE(TryStrToInt(bad, v)) << bad;
    EXPECT_EQ(StrToIntDef("x", 7), 7);
    EXPECT_THROW(StrToInt("x"), EConvertError);
}

TEST(DelphiFormat, LocaleSeparators) {
    EXPECT_EQ(LocaleDecimalSeparator(1031), ',');
    EXPECT_EQ(LocaleThousandSeparator(1031), '.');
    EXPECT_EQ(LocaleDecimalSeparator(1033), '.');
    // An unknown locale falls back to the dot for decimals and the comma for thousands.
    EXPECT_EQ(LocaleDecimalSeparator(9999), '.');
    EXPECT_EQ(LocaleThousandSeparator(9999), ',');
    const char* old = std::getenv("LC_ALL");
    // Copied before the variable is changed, because setenv may invalidate the pointer that getenv
    // returned. The pointer itself is later only tested for null.
    std::string saved = old ? old : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(GetThreadLocale(), 1031u);
    setenv("LC_ALL", "en_GB.UTF-8", 1);
    EXPECT_EQ(GetThreadLocale(), 2057u);
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(GetThreadLocale(), 1033u);
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST(CommandLine, SwitchesAndParameters) {
    // The program name is parameter 0 and is not counted, so five entries give a count of 4.
    SetCommandLine({"prog", "-Debug", "/x", "plain", "--two"});
    EXPECT_EQ(ParamCount(), 4);
    EXPECT_EQ(ParamStr(0), "prog");
    EXPECT_EQ(ParamStr(3), "plain");
    // An index past the end gives an empty text instead of an error.
    EXPECT_EQ(ParamStr(9), "");
    EXPECT_TRUE(FindCmdLineSwitch("debug"));
    // Case is ignored by default; the last argument makes the comparison exact, and "debug" no
    // longer matches "-Debug".
    EXPECT_FALSE(FindCmdLineSwitch("debug", "-/", false));
    EXPECT_TRUE(FindCmdLineSwitch("x"));
    EXPECT_FALSE(FindCmdLineSwitch("plain"));
    EXPECT_FALSE(FindCmdLineSwitch("two"));  // "-" then "-two"
    // Back to the real arguments of the process, whose program name must contain "test_foundation"
    // for the last check to hold.
    ResetCommandLine();
    EXPECT_GE(ParamCount(), 0);
    EXPECT_NE(ParamStr(0).find("test_foundation"), std::string::npos);
}

TEST(NamedMutex, ExistsWhileAnotherProcessHoldsIt) {
    testsupport::TempDir dir;
    // Puts the mutex files into the temporary folder, away from those of other running programs.
    setenv("NIM_RUNTIME_DIR", dir.Path.c_str(), 1);
    EXPECT_FALSE(NamedMutexExists("Calbry"));
    {
        testsupport::MutexHolderProcess holder("Calbry");
        ASSERT_TRUE(holder.CreatedNew);
        EXPECT_TRUE(NamedMutexExists("Calbry"));
        TNamedMutex mine;
        bool existed = false;
        // Creating a name that is already held succeeds but reports that it existed. This is how a
        // second instance can recognise the first.
        ASSERT_TRUE(mine.Create("Calbry", existed));
        EXPECT_TRUE(existed);
    }
    // The holder has ended: the name is gone although its file stays.
    EXPECT_FALSE(NamedMutexExists("Calbry"));
    // A name cannot leave the runtime folder.
    EXPECT_EQ(TNamedMutex::FileNameFor("../x\\y"), dir.Path + "/nim-mutex-.._x_y");
    unsetenv("NIM_RUNTIME_DIR");
}

TEST(Account, IdsAreReproducibleAndKeepTheirLayout) {
    std::string me = CurrentAccountName();
    ASSERT_FALSE(me.empty());
    // Deliberately too small: the call fails with 122, the Windows code for an insufficient
    // buffer, and stores the size it needs. The second call then succeeds with that size. The 28
    // bytes are 8 for the head and five words of 4.
    uint32_t size = 4;
    SID sid{};
    EXPECT_EQ(LookupAccountSid(me, &sid, size), 122u);
    EXPECT_EQ(size, 28u);
    EXPECT_EQ(LookupAccountSid(me, &sid, size), 0u);
    SID again{};
    // A domain before the name must not change the id, so both results are compared byte by byte.
    EXPECT_EQ(LookupAccountSid("DOMAIN\\" + me, &again, size), 0u);
    EXPECT_EQ(std::memcmp(&sid, &again, sizeof sid), 0);
    EXPECT_EQ(sid.RID, static_cast<uint32_t>(geteuid()));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(SidToString(SidForUid(1000)).rfind("S-1-5-21-", 0), 0u);
    // Stored byte layout: revision, count, authority big-endian, then little-endian words.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&sid);
    // The authority fills bytes 2 to 7 with its highest byte first, so its value 5 stands in byte
    // 7. The first word starts at byte 8 with its lowest byte, which holds the 21.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 5);
    EXPECT_EQ(bytes[7], 5);
    EXPECT_EQ(bytes[8], 21);
    EXPECT_EQ(LookupAccountSid("no-such-user-xyz", &sid, size), ERROR_NONE_MAPPED);
}

TEST(OsVersion, ReadsTheRunningKernel) {
    OsVersionInfo v = GetOsVersion();
    EXPECT_EQ(v.Name, "Linux");
    EXPECT_GT(v.Major, 2);
    EXPECT_FALSE(v.PrettyName.empty());
}
