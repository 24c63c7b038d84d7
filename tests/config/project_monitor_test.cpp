/*
 * Feeds the project monitor with users, folders and work periods under a clock the tests set by
 * hand, then checks the Progress.txt it writes and the sums it reads back. Clock has to be set
 * before each Start, Stop or user change, since the entry takes its time at that call. The reading
 * side gets either such logs or handwritten lines, in which the sixth and seventh columns hold
 * start and end as day numbers. Where several writers or a cut write matter, forked children do
 * the appending and the parent examines the file.
 */
#include "config/c_ProjectMonitor.h"
#include "config_test_support.h"

#include "platform/date_time.h"
#include "platform/format_settings.h"

#include "platform/delphi_format.h"

#include <clocale>
#include <cmath>
#include <filesystem>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace configtest;

namespace {

class ProjectMonitorTest : public ConfigEnvironment {
protected:
    void SetUp() override {
        ConfigEnvironment::SetUp();
        // The expected texts depend on these settings: dates as 02.03.2026 and a comma in the day
        // numbers.
        FormatSettings() = GermanFormatSettings();
        // The function reads Clock at each call, so a test moves time simply by assigning to it.
        SetClockSource([this] { return Clock; });
        Folder = Root + "/projekt/";
        std::filesystem::create_directories(Folder);
        Monitor = AcquireSingleton<TProjectMonitor>();
    }
    void TearDown() override {
        // The clock function holds a pointer to this fixture, so it has to go before the fixture
        // does; a later reading would reach a destroyed object.
        SetClockSource(nullptr);
        ConfigEnvironment::TearDown();
    }
    // A TDateTime counts days, with the time of day as fraction, so date and time can be added: 2
    // March 2026 at 12:00 is 46083.5.
    static TDateTime At(int y, int mo, int d, int h, int mi) { return EncodeDate(y, mo, d) + EncodeTime(h, mi, 0, 0); }
    std::string Log() const { return ReadFile(Folder + "Progress.txt"); }

    TDateTime Clock = 0;
    std::string Folder;
    TProjectMonitor* Monitor = nullptr;
};

// Nine captions for the nine columns of an entry: user, machine, start, end, duration, start and
// end again as day numbers, product, version. That is why 61602 and 61603 appear twice.
constexpr const char* kCaptions =
    "text 61601 %s\ttext 61606 %s\ttext 61602 %s\ttext 61603 %s\ttext 61604 %s\ttext 61602 %s\t"
    "text 61603 %s\ttext 61608 %s\ttext 61609 %s\r\n";

TEST_F(ProjectMonitorTest, WritesOneAnsiLinePerEventAndKeepsNamesOnTheirLine) {
    // A tab or line end inside a name would shift the columns or split the entry, so each such
    // character becomes a space: "PC\t7\r\n" is logged as "PC 7" and two spaces. The user's UTF-8
    // umlaut, two bytes, becomes the single byte FC.
    Monitor->SetMachine("PC\t7\r\n");
    Monitor->SetUser("J\xC3\xBCrgen\nM");  // Jürgen
    Monitor->Product = "Bau";
    Monitor->SetVersion("3300.03.1.2");
    Monitor->SetPath(Folder);
    // Setting the folder alone creates the log with its captions, before any period has started.
    EXPECT_EQ(Log(), kCaptions);

    Clock = At(2026, 3, 2, 23, 0);
    Monitor->Start();
    Clock = At(2026, 3, 3, 1, 30);
    Monitor->EnterBackup();
    Clock = At(2026, 3, 3, 1, 45);
    Monitor->LeaveBackup();
    Monitor->LeaveBackup();  // no backup entered any more: nothing
    Monitor->Stop();
    Monitor->Stop();  // no longer active: nothing

    const std::string user = "J\xFCrgen M\tPC 7  \t";
    // Entering the backup logs a moment, with start equal to end and no duration; leaving it logs
    // the 15 minutes. The backup does not interrupt the work period: Stop still counts from 23:00
    // to 01:45, 2 h 45 min.
    EXPECT_EQ(Log(), std::string(kCaptions) +
                         user + "02.03.2026 23:00:00\t02.03.2026 23:00:00\t00:00:00\t46083,958333\t46083,958333\tBau\t3300.03.1.2\r\n" +
                         user + "03.03.2026 01:30:00\t03.03.2026 01:30:00\t00:00:00\t46084,062500\t46084,062500\tBau\t3300.03.1.2 ENTER BACKUP\r\n" +
                         user + "03.03.2026 01:30:00\t03.03.2026 01:45:00\t00:15:00\t46084,062500\t46084,072917\tBau\t3300.03.1.2 LEAVE BACKUP\r\n" +
                         user + "02.03.2026 23:00:00\t03.03.2026 01:45:00\t02:45:00\t46083,958333\t46084,072917\tBau\t3300.03.1.2\r\n");
}

TEST_F(ProjectMonitorTest, ChangesOfFolderAndUserCloseTheRunningPeriod) {
    Monitor->SetUser("anna");
    Monitor->SetPath(Folder);
    Clock = At(2026, 3, 2, 8, 0);
    Monitor->Start();
    // The same folder in other letter case and without delimiter is no change.
    std::string upper = Folder;
    upper.replace(upper.find("projekt"), 7, "PROJEKT");
    Monitor->SetPath(upper.substr(0, upper.size() - 1));
    EXPECT_TRUE(Monitor->Active());
    EXPECT_EQ(Monitor->Path(), Folder);

    Clock = At(2026, 3, 2, 9, 0);
    // The entry must be written while the old name still holds, or anna's hour would be booked to
    // bert.
    Monitor->SetUser("bert");  // closes anna's period
    // The new user does not inherit a running period; it takes another Start.
    EXPECT_FALSE(Monitor->Active());
    Monitor->Start();
    Clock = At(2026, 3, 2, 10, 0);
    const std::string other = Root + "/anderes/";
    std::filesystem::create_directories(other);
    Monitor->SetPath(other);  // closes bert's period in the first folder's log
    EXPECT_EQ(Monitor->FileName(), other + "Progress.txt");
    EXPECT_TRUE(std::filesystem::exists(other + "Progress.txt"));

    std::vector<std::string> lines;
    TProjectMonitor::LoadFromFile(Folder + "Progress.txt", &lines, false);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2].substr(0, 5), "anna\t");
    EXPECT_NE(lines[2].find("\t01:00:00\t"), std::string::npos);
    EXPECT_EQ(lines[4].substr(0, 5), "bert\t");
    EXPECT_NE(lines[4].find("\t01:00:00\t"), std::string::npos);
}

// An append the disk cuts off (here: the process's file size limit) leaves no half line for the
// next entry to be glued to.
TEST_F(ProjectMonitorTest, ACutAppendLeavesOnlyWholeLines) {
    Monitor->SetPath(Folder);
    const auto size = std::filesystem::file_size(Folder + "Progress.txt");
    // The limit goes into a child because it applies to the whole process and would hinder the
    // parent's later writes too.
    const pid_t pid = fork();
    if (pid == 0) {
        // Exceeding the limit raises SIGXFSZ, which by default kills the process. Ignored, it lets
        // the write come back short or with an error that the monitor can handle.
        signal(SIGXFSZ, SIG_IGN);
        // Room for 40 more bytes while the entry needs over 100, so the write starts and is cut
        // off midway.
        const rlimit limit{size + 40, size + 40};
        setrlimit(RLIMIT_FSIZE, &limit);
        Monitor->AppendLogEntry(std::string(100, 'h'));
        // Leaves without running the test framework's cleanup or flushing output buffers copied
        // from the parent.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The part that did fit has to be taken back, down to the exact old size.
    EXPECT_EQ(std::filesystem::file_size(Folder + "Progress.txt"), size);
    Monitor->AppendLogEntry("next");
    EXPECT_EQ(Log(), std::string(kCaptions) + "next\r\n");
}

TEST_F(ProjectMonitorTest, ADeletedLogIsNotRecreated) {
    Monitor->SetPath(Folder);
    Monitor->Start();
    std::filesystem::remove(Folder + "Progress.txt");
    // The period ends even though its entry has nowhere to go; otherwise the monitor would stay
    // active for good.
    Monitor->Stop();
    EXPECT_FALSE(std::filesystem::exists(Folder + "Progress.txt"));
    EXPECT_FALSE(Monitor->Active());
}

TEST_F(ProjectMonitorTest, LinesCountTheirTimeOnEveryDayTheyTouch) {
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::pair<TDateTime, int64_t>> days;  // day, milliseconds
    };
    const TDateTime d1 = EncodeDate(2026, 3, 2);
    const std::string t = "\t";
    // Ten decimals keep the rounding far below a millisecond (1e-10 day is about 0.009 ms), so the
    // durations can be compared exactly.
    const auto num = [](TDateTime v) { return FloatToStrF(v, ffFixed, 18, 10); };
    // A line is split at each midnight: 23:00 to 01:30 gives 1 h (3600000 ms) on the first day and
    // 1.5 h (5400000 ms) on the second. Without day numbers the date texts are used. A reversed or
    // a thousand day long span still yields one item on its start day, with duration 0, and an
    // unreadable line one item on day 0.
    const std::vector<Case> cases = {
        {"over midnight", "u\tm\t\t\t\t" + num(d1 + 23.0 / 24) + t + num(d1 + 1 + 1.5 / 24),
         {{d1, 3600000}, {d1 + 1, 5400000}}},
        {"over four days", "u\tm\t\t\t\t" + num(d1 + 22.0 / 24) + t + num(d1 + 3 + 2.0 / 24),
         {{d1, 7200000}, {d1 + 1, 86400000}, {d1 + 2, 86400000}, {d1 + 3, 7200000}}},
        {"point as separator", "u\tm\t\t\t\t46083.5\t46083.75", {{d1, 21600000}}},
        {"comma as separator", "u\tm\t\t\t\t46083,5\t46083,75", {{d1, 21600000}}},
        {"texts only", "u\tm\t02.03.2026 12:00:00\t02.03.2026 18:00:00\t\t\t", {{d1, 21600000}}},
        {"end before start", "u\tm\t\t\t\t46083,75\t46083,5", {{d1, 0}}},
        {"a thousand days", "u\tm\t\t\t\t46083,5\t47083,5", {{d1, 0}}},
        {"unreadable", "u\tm\tgestern\theute\t\tx\ty", {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TUserList list;
        list.AddStringItem(c.line);
        ASSERT_EQ(list.Items().size(), c.days.size());
        for (size_t i = 0; i < c.days.size(); ++i) {
            EXPECT_EQ(list.Items()[i].User, "u");
            EXPECT_EQ(static_cast<int64_t>(std::floor(list.Items()[i].Date)), static_cast<int64_t>(c.days[i].first));
            EXPECT_EQ(list.Items()[i].Duration, c.days[i].second);
        }
    }
}

TEST_F(ProjectMonitorTest, SummaryOverSeveralDaysIsSortedAndDoesNotWrapAtADay) {
    setlocale(LC_ALL, "de_DE.UTF-8");
    Monitor->SetMachine("pc1");
    Monitor->SetPath(Folder);
    // The user is set while no period runs, so the change itself writes no closing entry.
    const auto period = [&](const char* user, TDateTime from, TDateTime to) {
        Monitor->SetUser(user);
        Clock = from;
        Monitor->Start();
        Clock = to;
        Monitor->Stop();
    };
    period("zoe", At(2026, 3, 2, 8, 0), At(2026, 3, 2, 9, 0));
    period("anna", At(2026, 3, 2, 20, 0), At(2026, 3, 5, 4, 0));  // 4 h, 24 h, 24 h, 4 h
    period("anna", At(2026, 3, 3, 6, 0), At(2026, 3, 3, 9, 30));  // on a day already full

    std::vector<std::string> summary;
    Monitor->GetItems(&summary, true);
    // The locale belongs to the whole process; left in place it would carry over into the tests
    // that follow.
    setlocale(LC_ALL, "C");
    // Sorted by user, then by day, although zoe was logged first. On 3 March anna's full day and
    // the later 3 h 30 min add up to 27:30:00, so hours run on past 24.
    EXPECT_EQ(summary, (std::vector<std::string>{"text 61601 %s\ttext 61605 %s\ttext 61604 %s",
                                                 "anna\t02.03.2026\t04:00:00", "anna\t03.03.2026\t27:30:00",
                                                 "anna\t04.03.2026\t24:00:00", "anna\t05.03.2026\t04:00:00",
                                                 "zoe\t02.03.2026\t01:00:00"}));

    TProjectMonitorInfo info;
    ASSERT_TRUE(Monitor->GetInfo("", info));
    EXPECT_EQ(info.FirstUser, "zoe");
    EXPECT_EQ(info.FirstMachine, "pc1");
    EXPECT_NEAR(info.FirstStart, At(2026, 3, 2, 8, 0), 1e-6);
    // The log keeps moments to six decimals of a day, 86.4 ms.
    EXPECT_NEAR(info.FirstDuration, 3600000, 100);
    // The last entry goes by day, not by position in the log: the line written last is of 3 March,
    // but the longer period reaches 5 March.
    EXPECT_EQ(info.LastUser, "anna");
    // This is when that period ended, 04:00 on 5 March, not its beginning on the 2nd.
    EXPECT_NEAR(info.LastStart, At(2026, 3, 5, 4, 0), 1e-6);
    // All of anna's time counts, 56 h and 3.5 h, not just the last day. The tolerance is wider
    // because the rounding of several moments adds up.
    EXPECT_NEAR(info.LastDuration, 214200000, 500);  // 59.5 h
    EXPECT_NEAR(info.Duration, 217800000, 500);
}

// The log holds Windows-1252 bytes; the summary sorts its users as people read them, whatever the
// process locale: letters first, an umlaut beside its base letter, case second.
TEST_F(ProjectMonitorTest, SummarySortsUsersByLettersThenAccentsThenCase) {
    setlocale(LC_ALL, "de_DE.UTF-8");
    struct Case {
        std::vector<std::string> Logged;  // Windows-1252
        std::vector<std::string> Sorted;  // UTF-8
    };
    // Letters decide first, so Eve follows both eva and Éva. Accents come next and outrank case:
    // Arger stands before ärger. Lower case precedes upper. An umlaut is not spelled out, so
    // Müller follows Muller while Mueller sorts by its e, and ß counts as ss, which puts Straße
    // between Strasse and Strasser.
    const Case cases[] = {
        {{"Bert", "Zoe", "anna", "\xC4rger"}, {"anna", "\xC3\x84rger", "Bert", "Zoe"}},
        {{"ANNA", "Anna", "anna"}, {"anna", "Anna", "ANNA"}},
        {{"\xC4rger", "\xE4rger", "Arger", "arger"}, {"arger", "Arger", "\xC3\xA4rger", "\xC3\x84rger"}},
        {{"M\xFCller", "Muller", "Mulder", "Mueller"}, {"Mueller", "Mulder", "Muller", "M\xC3\xBCller"}},
        {{"Strasser", "Stra\xDF" "e", "Strasse"}, {"Strasse", "Stra\xC3\x9F" "e", "Strasser"}},
        {{"Zo\xEB", "\xC9va", "Eve", "eva"}, {"eva", "\xC3\x89va", "Eve", "Zo\xC3\xAB"}},
    };
    for (const Case& c : cases) {
        std::string log = "captions\r\n";
        for (const std::string& user : c.Logged) log += user + "\tpc\t\t\t\t46083.5\t46083.75\tBau\t1\r\n";
        WriteFile(Folder + "Progress.txt", log);
        std::vector<std::string> summary;
        TProjectMonitor::LoadFromFile(Folder + "Progress.txt", &summary, true);
        std::vector<std::string> users;
        // Skips the caption line and keeps the first column of each row.
        for (size_t i = 1; i < summary.size(); ++i) users.push_back(summary[i].substr(0, summary[i].find('\t')));
        EXPECT_EQ(users, c.Sorted) << c.Sorted.front();
    }
    setlocale(LC_ALL, "C");
}

TEST_F(ProjectMonitorTest, InfoNeedsMoreThanOneUserDay) {
    const std::string caption = "captions";
    TProjectMonitorInfo info;
    // A leftover value, to show that the record is cleared even when the answer is false.
    info.Duration = 5;
    EXPECT_FALSE(TProjectMonitor::GetInfoFrom({caption, "u\tm\t\t\t\t46083,5\t46083,75"}, info));
    EXPECT_EQ(info.Duration, 0);
    EXPECT_TRUE(TProjectMonitor::GetInfoFrom({caption, "u\tm\t\t\t\t46083,5\t46083,75", "u\tn\t\t\t\t46084,5\t46084,625"}, info));
    EXPECT_EQ(info.FirstUser, "u");
    EXPECT_EQ(info.LastUser, "u");
    EXPECT_EQ(info.LastMachine, "n");
    // 46083,5 to 46083,75 is a quarter day, 6 h; 46084,5 to 46084,625 an eighth, 3 h. As one user
    // is both first and last, FirstDuration equals the total.
    EXPECT_EQ(info.Duration, 21600000 + 10800000);
    EXPECT_EQ(info.FirstDuration, info.Duration);
    EXPECT_FALSE(Monitor->GetInfo(Root + "/fehlt", info));
}

TEST(ProjectMonitorTexts, DateTimeTextsReadBackInTheFormatSettingsOrder) {
    TFormatSettings fs = GermanFormatSettings();
    const TDateTime v = EncodeDate(2026, 12, 31) + EncodeTime(7, 8, 9, 0);
    TDateTime back = 0;
    ASSERT_TRUE(TryReadLogDateTime(LogDateTimeText(v, fs), fs, back));
    EXPECT_NEAR(back, v, 1e-9);
    // In Delphi formats the slash stands for DateSeparator, so format and separator are changed
    // together.
    fs.ShortDateFormat = "yyyy/mm/dd";
    fs.DateSeparator = '/';
    EXPECT_EQ(LogDateTimeText(v, fs), "2026/12/31 07:08:09");
    // Seconds may be left out and then read as 0.
    ASSERT_TRUE(TryReadLogDateTime("2026/12/31 07:08", fs, back));
    EXPECT_NEAR(back, EncodeDate(2026, 12, 31) + EncodeTime(7, 8, 0, 0), 1e-9);
    for (const char* bad : {"", "31.12.2026", "2026/13/01 00:00:00", "2026/12/31 25:00:00", "2026/12/31x"})
        EXPECT_FALSE(TryReadLogDateTime(bad, fs, back)) << bad;
    EXPECT_EQ(LogDurationText(0, fs), "00:00:00");
    EXPECT_EQ(LogDurationText(-5, fs), "00:00:00");
    // Milliseconds: 90000000 are 25 h and the remaining 61000 are 1 min 1 s. Hours are not wrapped
    // into days, and a negative duration counts as zero.
    EXPECT_EQ(LogDurationText(90061000, fs), "25:01:01");
    EXPECT_EQ(LogDurationText(360000000000, fs), "100000:00:00");
}

}  // namespace

namespace {

TEST_F(ProjectMonitorTest, LinesOfSeveralProcessesNeverInterleave) {
    Monitor->SetPath(Folder);
    constexpr int kProcesses = 4;
    constexpr int kEntries = 300;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            Monitor->SetUser("user" + std::to_string(p));
            // Each process writes 200 copies of its own letter, so one foreign byte in a line
            // gives away a mixed write.
            for (int i = 0; i < kEntries; ++i) Monitor->AppendLogEntry(std::string(200, static_cast<char>('a' + p)));
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> lines;
    TProjectMonitor::LoadFromFile(Monitor->FileName(), &lines, false);
    // One caption line and 4 * 300 entries, 1201 in all: a lost or split entry shows here already.
    ASSERT_EQ(lines.size(), 1u + kProcesses * kEntries);
    for (size_t i = 1; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], std::string(200, lines[i][0])) << i;
}

}  // namespace
