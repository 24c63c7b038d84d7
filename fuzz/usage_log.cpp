// The usage log "Progress.txt": its lines, their summary per user and day, the first and last user.
// Then the round trip of the first period the log holds: the monitor writes it as the entry of a
// log of its own, and that entry reads back as the same user and machine (as the monitor cleans
// them) and the same working time.
//
// Input: the log's bytes.

#include "config/c_ProjectMonitor.h"
#include "foundation/NumberTexts.h"
#include "foundation/TextHelpers.h"
#include "fuzz/settings_environment.h"
#include "platform/ansi.h"

#include <cmath>
#include <vector>

namespace {

using namespace settings_fuzz;

constexpr double kMSecsPerDay = 86400000.0;
// Periods the round trip writes: within the summary's bound, with room for the rounding of the
// moments to six decimals.
constexpr double kLongestPeriodDays = kMaxLogPeriodDays - 1;

// A field as the monitor writes it and the log reads it back.
std::string Written(std::string_view field) {
    std::string text(field);
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return AnsiToUtf8(Utf8ToAnsi(text));
}

bool ReadMoment(const std::string& text, TDateTime& value) {
    if (text.empty()) return false;
    try {
        value = StrToFloatTolerant(text);
    } catch (const Exception&) {
        return false;
    }
    return std::isfinite(value) && value >= MinDateTime && value <= MaxDateTime;
}

int64_t Total(const TUserList& list) {
    int64_t total = 0;
    for (const TUserItem& item : list.Items()) total += item.Duration;
    return total;
}

void RequireRoundTrip(bool holds, const std::string& line, const std::string& written) {
    if (holds) return;
    std::fprintf(stderr, "usage log: the entry written did not read back\n--- read\n%s\n--- written\n%s\n", line.c_str(),
                 written.c_str());
    std::abort();
}

void RoundTrip(const std::string& line) {
    TDateTime start = 0, end = 0;
    if (!ReadMoment(GetDelimitedField(line, 6, '\t'), start) || !ReadMoment(GetDelimitedField(line, 7, '\t'), end) ||
        end < start || end - start > kLongestPeriodDays)
        return;
    const std::string folder = FuzzFolder() + "/log/";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);

    TProjectMonitor* monitor = AcquireSingleton<TProjectMonitor>();
    monitor->SetPath("");
    monitor->SetUser(GetDelimitedField(line, 1, '\t'));
    monitor->SetMachine(GetDelimitedField(line, 2, '\t'));
    monitor->SetPath(folder);
    TDateTime clock = start;
    SetClockSource([&clock] { return clock; });
    monitor->Start();
    clock = end;
    monitor->Stop();
    SetClockSource(nullptr);
    monitor->SetPath("");
    ReleaseSingleton(monitor);

    std::vector<std::string> lines;
    TProjectMonitor::LoadFromFile(folder + kProgressFileName, &lines, false);
    RequireRoundTrip(lines.size() == 3, line, lines.empty() ? std::string() : lines.back());
    const std::string& written = lines[2];
    TUserList back;
    back.AddStringItem(written);
    const std::string user = Written(GetDelimitedField(line, 1, '\t'));
    const std::string machine = Written(GetDelimitedField(line, 2, '\t'));
    bool same = !back.Items().empty();
    for (const TUserItem& item : back.Items()) same = same && item.User == user && item.Machine == machine;
    RequireRoundTrip(same, line, written);
    // The moments went out with six decimals; each day's share is rounded to a millisecond.
    TDateTime writtenStart = 0, writtenEnd = 0;
    RequireRoundTrip(ReadMoment(GetDelimitedField(written, 6, '\t'), writtenStart) &&
                         ReadMoment(GetDelimitedField(written, 7, '\t'), writtenEnd) &&
                         std::fabs(writtenStart - start) <= 1e-6 && std::fabs(writtenEnd - end) <= 1e-6,
                     line, written);
    const int64_t expected = std::llround((writtenEnd - writtenStart) * kMSecsPerDay);
    RequireRoundTrip(std::llabs(Total(back) - expected) <= 2, line, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SystemPath();
    const std::string name = WriteFuzzFile(kProgressFileName, std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> lines, summary;
    try {
        TProjectMonitor::LoadFromFile(name, &lines, false);
        TProjectMonitor::LoadFromFile(name, &summary, true);
    } catch (const Exception&) {
        return 0;
    }
    for (const std::string& row : summary) TouchAll(row);
    TProjectMonitorInfo info;
    TProjectMonitor::GetInfoFrom(lines, info);
    TouchAll(info.FirstUser);
    TouchAll(info.LastUser);
    if (lines.size() > 1) RoundTrip(lines[1]);
    return 0;
}
