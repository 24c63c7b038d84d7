/*
 * Checks the platform layer's GUIDs, dates, paths, error codes and fatal exit against fixed
 * expected values. Several tests replace process-wide state, namely the clock source, the fatal
 * handler or the message presenter, and those that do so in the test process put the default back
 * before they end, because later tests run in the same process. Where a result depends on process
 * or thread life, the test forks or starts a thread and brings the result back through a pipe or a
 * variable read after the join. A counting getrandom lets the GUID tests see how often the kernel
 * is asked for random bytes.
 */
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/fatal.h"
#include "platform/guid.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/win_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// The kernel's random source, counted: the test executable's definition stands in for libc's.
namespace {
// Atomic because two threads may draw at the same time.
std::atomic<int> gRandomDraws{0};
}
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    ++gRandomDraws;
    // The raw system call is needed here: calling getrandom by name would enter this function
    // again without end.
    return syscall(SYS_getrandom, buffer, length, flags);
}

TEST(Guid, TextRoundTripAndWindowsLayout) {
    TGUID g = StringToGUID("{00112233-4455-6677-8899-aabbccddeeff}");
    EXPECT_EQ(GUIDToString(g), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    // The first three fields are stored low byte first, so 00112233 becomes 33 22 11 00 and 4455
    // becomes 55 44, while the last eight bytes keep the order of the text.
    GuidBytes b = GuidToBytes(g);
    const GuidBytes expected{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(b, expected);
    EXPECT_EQ(GuidFromBytes(b.data()), g);
}

TEST(Guid, RejectsMalformedTexts) {
    // In turn: empty, one digit short, no braces, one digit too many, and a plus sign where a dash
    // belongs.
    for (const char* bad : {"", "{00112233-4455-6677-8899-AABBCCDDEEF}", "00112233-4455-6677-8899-AABBCCDDEEFF",
                            "{00112233-4455-6677-8899-AABBCCDDEEFG}", "{00112233+4455-6677-8899-AABBCCDDEEFF}"}) {
        EXPECT_FALSE(TryStringToGUID(bad).has_value()) << bad;
    }
    EXPECT_THROW(StringToGUID("nope"), EConvertError);
}

TEST(Guid, CreatedGuidsDifferAndAreVersion4) {
    TGUID a = CreateGuid(), b = CreateGuid();
    EXPECT_NE(a, b);
    // The version is the top four bits of the third field.
    EXPECT_EQ(a.D3 >> 12, 4);
    EXPECT_FALSE(IsNullGuid(a));
}

// GUIDs of two threads: all different, all version 4, and drawn from the kernel in bulk rather
// than one system call each.
TEST(Guid, ManyGuidsOfTwoThreadsDifferAndTakeFewDraws) {
    constexpr int kPerThread = 1000;
    std::vector<TGUID> made[2];
    // Only the difference counts, as earlier tests may have drawn already. It is taken before the
    // second thread starts so that both threads' draws are included.
    const int before = gRandomDraws;
    std::thread other([&] {
        // Each thread fills its own vector, so no lock is needed; the main thread reads made[1]
        // only after the join.
        for (int i = 0; i < kPerThread; ++i) made[1].push_back(CreateGuid());
    });
    for (int i = 0; i < kPerThread; ++i) made[0].push_back(CreateGuid());
    other.join();
    const int draws = gRandomDraws - before;
    std::set<std::string> distinct;
    for (const auto& guids : made)
        for (const TGUID& g : guids) {
            EXPECT_EQ(g.D3 >> 12, 4);
            // The top two bits of the eighth byte are the variant, binary 10.
            EXPECT_EQ(g.D4[0] >> 6, 2);
            distinct.insert(GUIDToString(g));
        }
    EXPECT_EQ(distinct.size(), 2u * kPerThread);
    // 2000 GUIDs in at most 20 draws means that one draw has to serve 100 GUIDs on average.
    EXPECT_LE(draws, 20);
}

// A GUID made while a thread ends, after the thread's own state for GUIDs went: a destructor of
// an object made before the thread's first GUID runs after it.
TEST(Guid, AGuidMadeAtTheEndOfAThreadIsValid) {
    struct AtThreadEnd {
        TGUID* made = nullptr;
        ~AtThreadEnd() {
            if (made) *made = CreateGuid();
        }
    };
    TGUID late;
    std::thread([&] {
        // Constructed before the CreateGuid call below sets up the thread's GUID state.
        // Thread-local objects are destroyed in reverse order, so this destructor runs last and
        // calls CreateGuid once that state is gone.
        thread_local AtThreadEnd atEnd;
        atEnd.made = &late;
        CreateGuid();
    }).join();
    EXPECT_FALSE(IsNullGuid(late));
    EXPECT_EQ(late.D3 >> 12, 4);
}

TEST(Guid, ParentAndForkedChildCreateDifferentGuids) {
    // Without this call parent and child would each start afresh after the fork, and random bytes
    // buffered before it and copied into both would go untested.
    CreateGuid();  // any state a generator keeps is set up before the fork
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const GuidBytes b = GuidToBytes(CreateGuid());
        // _exit leaves without running the test framework's or static objects' cleanup a second
        // time in the child. Sixteen bytes are far below the pipe's atomic size, so the parent's
        // single read gets them whole.
        _exit(write(fds[1], b.data(), b.size()) == static_cast<ssize_t>(b.size()) ? 0 : 1);
    }
    const TGUID mine = CreateGuid();
    GuidBytes child{};
    ASSERT_EQ(read(fds[0], child.data(), child.size()), static_cast<ssize_t>(child.size()));
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_NE(GuidFromBytes(child.data()), mine);
}

TEST(DateTime, EncodeDecodeAgainstKnownSerials) {
    // Serials count days from 1899-12-30, with the time of day as the fraction.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
    EXPECT_EQ(EncodeDate(2025, 7, 23), 45861.0);
    // The last millisecond before midnight on a leap day: a slip in rounding the fraction would
    // carry into the next day or lose a millisecond.
    TDateParts p = DecodeDateTime(EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 58, 999));
    EXPECT_EQ(p.Year, 2024);
    EXPECT_EQ(p.Month, 2);
    EXPECT_EQ(p.Day, 29);
    EXPECT_EQ(p.Hour, 23);
    EXPECT_EQ(p.Minute, 59);
    EXPECT_EQ(p.Second, 58);
    EXPECT_EQ(p.MilliSecond, 999);
    EXPECT_EQ(p.DayOfWeek, 5);  // Thursday
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
}

TEST(DateTime, FormatDateTimeTokens) {
    TFormatSettings fs = GermanFormatSettings();
    TDateTime t = EncodeDate(2026, 3, 4) + EncodeTime(7, 5, 9, 42);
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"yyyy_MM_dd", "2026_03_04"},
        {"d.m.yy", "4.3.26"},
        {"hh:nn:ss.zzz", "07:05:09.042"},
        {"h:mm", "7:05"},  // m after h is the minute
        {"ddd dddd", "Mi Mittwoch"},
        {"mmm mmmm", "Mrz M\xC3\xA4rz"},
        {"ddddd", "04.03.2026"},
        {"tt", "07:05:09"},
        {"c", "04.03.2026 07:05:09"},
        {"'yyyy' \"hh\" yyyy", "yyyy hh 2026"},
        {"h am/pm", "7 am"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, t, fs), c.expected) << c.format;
    // The colons in the format text stand for the setting: the same LongTimeFormat now gives
    // underscores.
    fs.TimeSeparator = '_';
    EXPECT_EQ(FormatDateTime(fs.LongTimeFormat, t, fs), "07_05_09");
}

// The value is padded but never cut or scaled: 5 ms gives 5 for z and 05 for zz, and 123 ms under
// zz stays 123. Padding stops at three digits, so zzzz gives 005.
TEST(DateTime, MillisecondsTakeAtLeastAsManyDigitsAsLetters) {
    const TFormatSettings fs = GermanFormatSettings();
    struct Case {
        int Ms;
        const char* Format;
        const char* Expected;
    } cases[] = {
        {5, "z", "5"},     {5, "zz", "05"},     {45, "zz", "45"},     {123, "zz", "123"},
        {5, "zzz", "005"}, {5, "zzzz", "005"},  {45, "sszz", "0945"}, {5, "yyyy-mm-dd_hh_nn_sszz", "2026-03-04_07_05_0905"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(c.Format, EncodeDate(2026, 3, 4) + EncodeTime(7, 5, 9, c.Ms), fs), c.Expected)
            << c.Format << " " << c.Ms;
}

// Not-a-number decodes as serial 0, while values beyond either end, infinities included, stop at
// the first or last representable millisecond.
TEST(DateTime, ValuesOutsideTheDateRangeDecodeAtItsLimits) {
    const TFormatSettings fs = GermanFormatSettings();
    struct Case {
        double Value;
        const char* Expected;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), "1899-12-30 00:00:00.000"},
        {std::numeric_limits<double>::infinity(), "9999-12-31 23:59:59.999"},
        {1e300, "9999-12-31 23:59:59.999"},
        {-1e300, "0001-01-01 00:00:00.000"},
        {-std::numeric_limits<double>::infinity(), "0001-01-01 00:00:00.000"},
        {MaxDateTime, "9999-12-31 23:59:59.999"},
        {MinDateTime, "0001-01-01 00:00:00.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", c.Value, fs), c.Expected) << c.Value;
    EXPECT_EQ(DecodeDateTime(1e18).Year, 9999);
    EXPECT_EQ(DayOfWeek(std::numeric_limits<double>::quiet_NaN()), 7);  // 1899-12-30, a Saturday
}

TEST(DateTime, ClockSourceIsReplaceable) {
    SetClockSource([] { return 45000.25; });
    EXPECT_EQ(Now(), 45000.25);
    EXPECT_EQ(Date(), 45000.0);
    // A null source brings back the system clock; left in place, the fixed one would reach every
    // later test. Serial 45000 is a day in March 2023, which the real clock has passed.
    SetClockSource(nullptr);
    EXPECT_GT(Now(), 45000.0);
}

// The window of 100 years begins at today's year less the window setting. For 2026 and 50 it
// begins at 1976, so 76 gives 1976 but 75 gives 2075. A setting of 0 keeps the current century: 99
// gives 2099.
TEST(DateTime, ATwoDigitYearLiesInTheCenturyWindow) {
    struct Case {
        int Today, Window, Year, Expected;
    } cases[] = {
        {2026, 50, 26, 2026}, {2026, 50, 76, 1976}, {2026, 50, 75, 2075}, {2026, 50, 0, 2000},
        {2026, 50, 99, 1999}, {2026, 50, 5, 2005},  {2049, 50, 98, 2098}, {2000, 50, 49, 2049},
        {2000, 50, 50, 1950}, {2026, 0, 26, 2026},  {2026, 0, 99, 2099},  {2026, 0, 0, 2000},
        {2026, 10, 16, 2016}, {2026, 10, 15, 2115},
    };
    TFormatSettings fs;
    for (const Case& c : cases) {
        // The lambda refers to the loop's current case, so it is replaced on each round and
        // removed after the loop, before the cases go out of scope.
        SetClockSource([&c] { return EncodeDate(c.Today, 6, 30) + 0.5; });
        fs.TwoDigitYearCenturyWindow = c.Window;
        EXPECT_EQ(ExpandTwoDigitYear(c.Year, fs), c.Expected) << c.Today << " window " << c.Window << ": " << c.Year;
    }
    SetClockSource(nullptr);
}

TEST(Paths, Helpers) {
    EXPECT_EQ(ExtractFilePath("/a/b/c.txt"), "/a/b/");
    EXPECT_EQ(ExtractFileDir("/a/b/c.txt"), "/a/b");
    EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(ExtractFileExt("/a/b.d/c"), "");
    EXPECT_EQ(ChangeFileExt("/a/b.Y0", ".Y1"), "/a/b.Y1");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
    EXPECT_EQ(ToUnixPath("\\brenmark\\nimbra\\nim.ini"), "/brenmark/nimbra/nim.ini");
}

TEST(Paths, FindsExistingNamesIgnoringCase) {
    fs::path dir = fs::temp_directory_path() / ("nim_paths_" + std::to_string(getpid()));
    fs::create_directories(dir / "Sys");
    std::ofstream(dir / "Sys" / "Y_Machine.INI") << "x";
    EXPECT_EQ(FindExistingPath(dir.string() + "/sys/y_machine.ini"), dir.string() + "/Sys/Y_Machine.INI");
    EXPECT_EQ(FindExistingPath(dir.string() + "/sys/missing.ini"), "");
    EXPECT_EQ(ResolvePath(dir.string() + "/Sys/new.ini"), dir.string() + "/Sys/new.ini");
    // Dots and doubled delimiters in a name that is found only ignoring case.
    const std::string d = dir.string();
    // A match keeps its ".." steps but loses single dots and doubled delimiters. The last path
    // repeats a step 2000 times, about 14000 characters, which is beyond Linux's path limit, and
    // counts as not found.
    const std::pair<std::string, std::string> cases[] = {
        {d + "/sys/../SYS/./y_machine.ini", d + "/Sys/../Sys/Y_Machine.INI"},
        {d + "//sys//Y_MACHINE.ini", d + "/Sys/Y_Machine.INI"},
        {d + "/sys/../sys/../missing/y_machine.ini", ""},
        {d + "/" + [] { std::string up; for (int i = 0; i < 2000; ++i) up += "sys/../"; return up; }() + "SYS/y_machine.ini", ""},
    };
    for (const auto& [path, found] : cases) {
        SCOPED_TRACE(path.substr(0, 200));
        EXPECT_EQ(FindExistingPath(path), found);
    }
    fs::remove_all(dir);
}

TEST(WinError, ErrnoMapping) {
    EXPECT_EQ(WinErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(WinErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
    errno = ENOTDIR;
    EXPECT_EQ(SetLastErrorFromErrno(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(SysErrorMessage(2), "The system cannot find the file specified.");
}

TEST(Fatal, HandlerSeesCaptionAndText) {
    struct Caught {
        std::string caption, text;
    };
    // Throwing from the handler is what brings control back to the test instead of ending the
    // process.
    SetFatalHandler([](const std::string& c, const std::string& t) { throw Caught{c, t}; });
    try {
        FatalExit("FatalError", "split");
    } catch (const Caught& c) {
        EXPECT_EQ(c.caption, "FatalError");
        EXPECT_EQ(c.text, "split");
    }
    SetFatalHandler(nullptr);
}

// Without a handler a fatal state ends the process with status 3 and its text on stderr once:
// written by FatalExit unless a message box (here the default one, on stderr) has shown it.
TEST(Fatal, TheTextReachesStderrOnceWhetherABoxShowedItOrNot) {
    // The prefix tells who wrote the text: "[Titel]" is the default box, "DbOpen:" is FatalExit. A
    // box with only part of the text does not count as having shown it, and a later box does not
    // undo one that did.
    const struct {
        const char* what;
        std::vector<std::string> boxes;
        std::string expected;
    } cases[] = {
        {"no box", {}, "DbOpen: Datei fehlt\r\nDB_LV\n"},
        {"the box of the text", {"Datei fehlt\r\nDB_LV"}, "[Titel] Datei fehlt\r\nDB_LV\n"},
        {"the box and one after it", {"Datei fehlt\r\nDB_LV", "Ende."}, "[Titel] Datei fehlt\r\nDB_LV\n[Titel] Ende.\n"},
        {"a box of another text", {"Datei fehlt"}, "[Titel] Datei fehlt\nDbOpen: Datei fehlt\r\nDB_LV\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(err[1], 2);
            close(err[0]);
            close(err[1]);
            SetMessagePresenter(nullptr);
            for (const std::string& box : c.boxes) MessageBox(0, box, "Titel", MB_OK);
            FatalExit("DbOpen", "Datei fehlt\r\nDB_LV");
        }
        // The parent's copy of the write end must be closed, or the read loop would never see the
        // end of the data. Reading goes before waitpid so that the child cannot get stuck on a
        // full pipe.
        close(err[1]);
        std::string said;
        char buffer[256];
        for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        EXPECT_EQ(said, c.expected);
    }
}
