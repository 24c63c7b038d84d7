/*
 * Appends a project's working periods to a tab-separated log and turns such logs back into working
 * time per user and day. TProjectMonitor holds the user, the folder and the running period; Start
 * opens the period and Stop writes it, so a change of user or folder calls Stop before the old
 * values are replaced. For reading, LoadFromFile splits the bytes into lines, and TUserList adds
 * the lines after the captions to one item per user and day. Those items feed either DoCombine's
 * sorted summary or GetInfoFrom. A log that cannot be written is passed over silently, while
 * GetInfo turns read errors into false.
 */
#include "config/c_ProjectMonitor.h"

#include "foundation/AnsiCase.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/NumberTexts.h"
#include "foundation/TextHelpers.h"
#include "foundation/YGlobals.h"
#include "platform/ansi.h"
#include "platform/delphi_format.h"
#include "platform/paths.h"
#include "platform/shared_file.h"
#include "platform/streams.h"
#include "platform/text_case.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// --- Texts of dates, times and durations --------------------------------------------------------

std::string LogDateTimeText(TDateTime value, const TFormatSettings& fs) {
    return FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat, value, fs);
}

namespace {

// Reads up to `count` numbers separated by `sep` (at least `minimum` of them); nothing else.
bool ReadNumbers(std::string_view text, char sep, int minimum, int count, int* out) {
    int n = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (n < count) {
        auto [next, ec] = std::from_chars(p, end, out[n]);
        // from_chars accepts a leading minus, so negative numbers need their own test; blanks and
        // plus signs already fail as no number.
        if (ec != std::errc() || out[n] < 0) return false;
        ++n;
        p = next;
        if (p == end) break;
        if (*p != sep) return false;
        ++p;
    }
    // With minimum 2 and count 3, "12:30" passes after two numbers, while "1:2:3:4" leaves the
    // loop after the third and fails because p is not at the end.
    return p == end && n >= minimum;
}

}  // namespace

// Takes the field order from the format and writes value only when date and time are both valid.
// With dd.mm.yyyy and the separators . and :, "31.12.2023 08:05" gives the order dmy, the parts
// 31, 12, 2023 and the clock 8, 5, 0.
bool TryReadLogDateTime(std::string_view text, const TFormatSettings& fs, TDateTime& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const size_t blank = text.find(' ');
    const std::string_view datePart = text.substr(0, blank);
    const std::string_view timePart = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);

    // Day, month and year in the order the short date format names them.
    std::string order;
    // Only the first d, m and y count, so repeated letters add nothing; a format that leaves one
    // of them out cannot be mapped and fails below.
    for (char c : fs.ShortDateFormat) {
        const char l = LowerAscii(c);
        if ((l == 'd' || l == 'm' || l == 'y') && order.find(l) == std::string::npos) order += l;
    }
    if (order.size() != 3) return false;
    int parts[3];
    if (!ReadNumbers(datePart, fs.DateSeparator, 3, 3, parts)) return false;
    int year = 0, month = 0, day = 0;
    for (int i = 0; i < 3; ++i) (order[i] == 'y' ? year : order[i] == 'm' ? month : day) = parts[i];
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date)) return false;

    // Missing seconds stay 0, and a text without a time part means midnight.
    int clock[3] = {0, 0, 0};
    TDateTime time = 0;
    if (!timePart.empty() && !ReadNumbers(timePart, fs.TimeSeparator, 2, 3, clock)) return false;
    if (!TryEncodeTime(clock[0], clock[1], clock[2], 0, time)) return false;
    value = date + time;
    return true;
}

// Rounds to the nearest second and treats negative durations as 0. With : as separator, 3725400 ms
// becomes 3725 s and then "01:02:05".
std::string LogDurationText(int64_t milliseconds, const TFormatSettings& fs) {
    const int64_t seconds = milliseconds <= 0 ? 0 : (milliseconds + 500) / 1000;
    std::string text;
    // 36000 s are ten hours; below that the hour has one digit and needs the leading zero.
    if (seconds < 36000) text += '0';
    text += std::to_string(seconds / 3600);
    for (const int64_t part : {seconds / 60 % 60, seconds % 60}) {
        text += fs.TimeSeparator;
        text += static_cast<char>('0' + part / 10);
        text += static_cast<char>('0' + part % 10);
    }
    return text;
}

// --- Evaluation ---------------------------------------------------------------------------------

namespace {

constexpr int64_t kMSecsPerDay = 86400000;

// The whole part of a TDateTime counts days and the fraction is the time of day, so 45000.75 is
// 18:00 on day 45000.
int64_t DayOf(TDateTime value) { return static_cast<int64_t>(std::floor(value)); }

// Rounds because most times of day have no exact binary fraction, and truncation could lose a
// millisecond.
int64_t MSecsOfDay(TDateTime value) {
    return std::llround((value - std::floor(value)) * static_cast<double>(kMSecsPerDay));
}

// The bounds also keep DayOf's conversion to int64_t in range, whatever number a damaged line
// holds.
bool ValidDateTime(TDateTime value) { return std::isfinite(value) && value >= MinDateTime && value <= MaxDateTime; }

// Field 6 (or 7) as a number, else field 3 (or 4) as a date-time text, else 0.
TDateTime ReadMoment(const std::string& number, const std::string& text) {
    TDateTime value = 0;
    // A filled number field decides alone: if its value is out of range the result is 0, and the
    // text field is not tried.
    if (!number.empty()) value = StrToFloatTolerant(number);
    else if (!text.empty() && !TryReadLogDateTime(text, FormatSettings(), value)) value = 0;
    return ValidDateTime(value) ? value : 0;
}

// Tabs and line breaks would split a field or a line.
std::string FieldText(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return result;
}

}  // namespace

// The machine is not part of the key: a user who works on two machines in one day gets one item,
// which keeps the machine of the first line. The returned reference holds only until the next item
// is added, since FItems may then move.
TUserItem& TUserList::DayItem(const std::string& user, const std::string& machine, TDateTime date) {
    const int64_t day = DayOf(date);
    // The day takes a fixed eight bytes in front, so no user name can run into it and make two
    // different pairs share a key.
    std::string key(reinterpret_cast<const char*>(&day), sizeof day);
    key += user;
    // One lookup both searches and reserves: a new key is stored with the place that push_back
    // below will fill.
    const auto [at, added] = FIndex.try_emplace(std::move(key), FItems.size());
    if (!added) {
        TUserItem& item = FItems[at->second];
        // The index holds while nobody reordered the items.
        if (item.User == user && DayOf(item.Date) == day) return item;
        // Items() hands out a changeable vector, so a caller may have sorted it. After the rebuild
        // the key either leads to a matching item or is absent and gets added, so the second call
        // does not recurse again.
        RebuildIndex();
        return DayItem(user, machine, date);
    }
    FItems.push_back({user, date, machine, 0});
    return FItems.back();
}

void TUserList::RebuildIndex() {
    FIndex.clear();
    for (size_t i = 0; i < FItems.size(); ++i) {
        const int64_t day = DayOf(FItems[i].Date);
        std::string key(reinterpret_cast<const char*>(&day), sizeof day);
        key += FItems[i].User;
        // If two items share user and day, the first one keeps the key.
        FIndex.try_emplace(std::move(key), i);
    }
}

// Splits the period at midnight. From 45000.75 to 45002.25 the first day gets 21600000 ms (6 h),
// day 45001 gets 86400000 and day 45002 gets 21600000.
void TUserList::AddStringItem(std::string_view line) {
    if (line.empty()) return;
    const std::string user = GetDelimitedField(line, 1, '\t');
    const std::string machine = GetDelimitedField(line, 2, '\t');
    const TDateTime start = ReadMoment(GetDelimitedField(line, 6, '\t'), GetDelimitedField(line, 3, '\t'));
    const TDateTime end = ReadMoment(GetDelimitedField(line, 7, '\t'), GetDelimitedField(line, 4, '\t'));

    TUserItem& first = DayItem(user, machine, start);
    const int64_t firstDay = DayOf(start);
    const int64_t lastDay = DayOf(end);
    // This also catches unreadable moments, which ReadMoment gives as 0: a missing end lies before
    // the start, and a missing start with an end at 45000 spans far more than 366 days. The limit
    // bounds the loop below as well.
    if (end < start || lastDay - firstDay > kMaxLogPeriodDays) return;
    if (firstDay == lastDay) {
        first.Duration += std::llround((end - start) * static_cast<double>(kMSecsPerDay));
        return;
    }
    // Must come before the next DayItem call, which may add an item and leave the reference first
    // dangling.
    first.Duration += kMSecsPerDay - MSecsOfDay(start);
    for (int64_t day = firstDay + 1; day < lastDay; ++day)
        DayItem(user, machine, static_cast<TDateTime>(day)).Duration += kMSecsPerDay;
    // A period that ends exactly at midnight still creates an item for that last day, with 0 ms
    // added.
    DayItem(user, machine, end).Duration += MSecsOfDay(end);
}

namespace {

// The host's texts joined by tabs.
template <size_t N>
std::string Captions(const int (&ids)[N]) {
    std::string text;
    for (int id : ids) {
        if (!text.empty()) text += '\t';
        text += cLoadStr(id);
    }
    return text;
}

std::vector<std::string> DoCombine(const std::vector<std::string>& lines) {
    TUserList list;
    for (size_t i = 1; i < lines.size(); ++i) list.AddStringItem(lines[i]);
    const std::vector<TUserItem>& items = list.Items();
    // Users as people read them (letters first, case second; the order of AnsiCompareStr), then days.
    struct TPlace {
        std::string UserKey;
        int64_t Day;
        size_t Item;
    };
    // Sorts small records instead of the items, so that each user's sort key is built once and not
    // in every comparison.
    std::vector<TPlace> order;
    order.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) order.push_back({AnsiSortKey(items[i].User), DayOf(items[i].Date), i});
    // Stable, so users whose sort keys are equal stay in log order within a day.
    std::stable_sort(order.begin(), order.end(), [](const TPlace& a, const TPlace& b) {
        if (const int users = a.UserKey.compare(b.UserKey)) return users < 0;
        return a.Day < b.Day;
    });
    const TFormatSettings& fs = FormatSettings();
    std::vector<std::string> result;
    result.reserve(items.size() + 1);
    result.push_back(Captions(kSummaryCaptionTextIds));
    for (const TPlace& place : order) {
        const TUserItem& item = items[place.Item];
        result.push_back(item.User + "\t" + FormatDateTime(fs.ShortDateFormat, item.Date, fs) + "\t" +
                         LogDurationText(item.Duration, fs));
    }
    return result;
}

// The lines of a text file, split at CR LF, LF or CR.
std::vector<std::string> ReadLines(const std::string& name) {
    // Sharing for writing lets other processes go on appending while the log is read.
    TFileStream file(name, FileAccess::Read, FileShare::ReadWrite);
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    // The file may yield fewer bytes than its size promised; the unread rest must not remain as
    // zero bytes.
    bytes.resize(static_cast<size_t>(file.Read(bytes.data(), static_cast<int64_t>(bytes.size()))));
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t stop = bytes.find_first_of("\r\n", pos);
        if (stop == std::string::npos) stop = bytes.size();
        lines.push_back(AnsiToUtf8(std::string_view(bytes).substr(pos, stop - pos)));
        pos = stop;
        // Takes CR and LF together as one line end, so "a\r\nb" gives two lines. Empty lines are
        // kept, but a line end at the end of the file adds none.
        if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
        if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
    }
    return lines;
}

// Writes all of `text` at the end of the open file.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, otherwise the loop could run forever.
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Appends `line` (with its line end) in one write to a file opened for appending. A write the disk
// cuts off is taken back: the file is cut to where the line began, or, when another process has
// appended behind it meanwhile, the part written becomes empty lines, which the log skips.
void AppendLine(int fd, std::string_view line) {
    ssize_t n;
    do n = ::write(fd, line.data(), line.size());
    while (n < 0 && errno == EINTR);
    // Nothing was written or all of it was; only a partly written line needs the repair below.
    if (n <= 0 || static_cast<size_t>(n) == line.size()) return;
    // After an appending write the file position is the end of the written part, so end - n is
    // where the line began.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    if (end < n || ::fstat(fd, &st) != 0) return;
    const off_t start = end - n;
    // If the size equals that end, nothing follows the fragment and cutting the file removes no
    // other entry.
    if (st.st_size == end) {
        if (::ftruncate(fd, start) == 0) return;
    }
    // For n = 3 this is CR CR LF, which ReadLines returns as two empty lines and AddStringItem
    // ignores. The length must stay n so that the entries behind keep their place.
    std::string blank(static_cast<size_t>(n), '\r');
    blank.back() = '\n';
    // On Linux pwrite ignores its offset and appends while O_APPEND is set, so the flag has to go
    // first.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_APPEND) == 0)
        (void)!::pwrite(fd, blank.data(), blank.size(), start);  // overwrites, needs no new space
}

}  // namespace

// --- The monitor --------------------------------------------------------------------------------

void TProjectMonitor::AllocResources() {
    FStart = 0;
    FActive = false;
    FMachine.clear();
    FUser.clear();
    FPath.clear();
    // The program's own version is the default until SetVersion replaces it.
    FVersion = ProgramVersion.ToString();
}

// Ends a running period, so its entry is still written when the monitor goes away.
void TProjectMonitor::FreeResources() { Stop(); }

void TProjectMonitor::SetUser(const std::string& value) {
    if (value == FUser) return;
    // Before the assignment, because Entry takes the user from FUser.
    Stop();
    FUser = value;
}

void TProjectMonitor::SetPath(const std::string& value) {
    const std::string path = value.empty() ? std::string() : IncludeTrailingPathDelimiter(value);
    if (SameTextAscii(path, FPath)) return;
    // Stop writes to FFileName, so it must run while that still names the previous folder's log.
    Stop();
    FPath = path;
    SetFileName(path.empty() ? std::string() : path + kProgressFileName);
}

void TProjectMonitor::SetFileName(const std::string& name) {
    if (name == FFileName) return;
    FFileName = name;
    if (name.empty() || !FindExistingPath(name).empty()) return;
    // Created exclusively, so that of two processes starting a log only one writes the captions.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Also the case when another process has created the log since the lookup above; its captions
    // then serve both.
    if (fd < 0) return;
    WriteAll(fd, Utf8ToAnsi(Captions(kLogCaptionTextIds)) + "\r\n");
    ::close(fd);
}

// Builds the nine fields in the order of the captions. The mark is joined to the version after
// FieldText, so it adds no field of its own.
std::string TProjectMonitor::Entry(TDateTime start, TDateTime end, const char* mark) const {
    const TFormatSettings& fs = FormatSettings();
    const int64_t duration = std::llround((end - start) * static_cast<double>(kMSecsPerDay));
    return Format("%s\t%s\t%s\t%s\t%s\t%.6f\t%.6f\t%s\t%s",
                  {FieldText(FUser), FieldText(FMachine), LogDateTimeText(start, fs), LogDateTimeText(end, fs),
                   LogDurationText(duration, fs), start, end, FieldText(Product), FieldText(FVersion) + mark},
                  fs);
}

void TProjectMonitor::AppendLogEntry(const std::string& entry) {
    if (FFileName.empty()) return;
    DWORD error = 0;
    // OpenExisting never creates the log: if it has been deleted meanwhile, the entry is dropped
    // rather than starting a file without captions.
    const int fd = OpenSharedFile(FFileName, FileAccess::Write, FileShare::ReadWrite, FileDisposition::OpenExisting, error);
    if (fd < 0) return;
    // One append of the whole line, so that lines of several processes never interleave.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_APPEND) == 0) AppendLine(fd, Utf8ToAnsi(entry) + "\r\n");
    ::close(fd);
}

// Writes a line of zero length at once, so the start is on record even if Stop never runs. Stop
// later writes the same start with the real end, and the first line adds no time to the sums.
void TProjectMonitor::Start() {
    if (FFileName.empty()) return;
    FActive = true;
    FStart = Now();
    AppendLogEntry(Entry(FStart, FStart, ""));
}

void TProjectMonitor::Stop() {
    if (!FActive || FFileName.empty()) return;
    // Cleared first, so further calls from SetUser, SetPath or FreeResources do not write the
    // period again.
    FActive = false;
    AppendLogEntry(Entry(FStart, Now(), ""));
}

void TProjectMonitor::EnterBackup() {
    if (!FActive || FFileName.empty()) return;
    FBackupStart = Now();
    // Start and end are equal here, so this line marks the moment without adding time.
    AppendLogEntry(Entry(FBackupStart, FBackupStart, kEnterBackupMark));
}

void TProjectMonitor::LeaveBackup() {
    // FBackupStart near 0 means that no EnterBackup is open; it is reset below so that one backup
    // is closed only once.
    if (!FActive || FFileName.empty() || std::fabs(FBackupStart) < 1E-12) return;
    AppendLogEntry(Entry(FBackupStart, Now(), kLeaveBackupMark));
    FBackupStart = 0;
}

std::string TProjectMonitor::GetFileName(const std::string& path) const {
    const std::string folder = path.empty() ? FPath : path;
    if (folder.empty() || !DirectoryExists(folder)) return {};
    return ResolvePath(IncludeTrailingPathDelimiter(folder) + kProgressFileName);
}

void TProjectMonitor::LoadFromFile(const std::string& name, std::vector<std::string>* items, bool combined, bool) {
    if (!items) return;
    items->clear();
    const std::string existing = name.empty() ? std::string() : FindExistingPath(name);
    // A missing log leaves the list empty even when combined, whereas an existing empty log gives
    // the summary's captions.
    if (existing.empty() || !FileExists(existing)) return;
    *items = ReadLines(existing);
    if (combined) *items = DoCombine(*items);
}

void TProjectMonitor::GetItems(std::vector<std::string>* items, bool combined) const {
    LoadFromFile(FFileName, items, combined);
}

// A folder that does not exist makes GetFileName return "", which loads no lines, so GetInfoFrom
// reports false.
bool TProjectMonitor::GetInfo(const std::string& path, TProjectMonitorInfo& info) const {
    try {
        std::vector<std::string> lines;
        LoadFromFile(GetFileName(path), &lines, false);
        return GetInfoFrom(lines, info);
    } catch (...) {
        return false;
    }
}

// Items stand in the order in which their user and day first appeared in the log, not sorted by
// date; first and last refer to that order.
bool TProjectMonitor::GetInfoFrom(const std::vector<std::string>& lines, TProjectMonitorInfo& info) {
    info = TProjectMonitorInfo{};
    try {
        TUserList list;
        for (size_t i = 1; i < lines.size(); ++i) list.AddStringItem(lines[i]);
        const std::vector<TUserItem>& items = list.Items();
        // At least two items are needed; below that info stays at its defaults.
        if (items.size() <= 1) return false;
        info.FirstUser = items.front().User;
        info.FirstStart = items.front().Date;
        info.FirstMachine = items.front().Machine;
        info.LastUser = items.back().User;
        info.LastStart = items.back().Date;
        info.LastMachine = items.back().Machine;
        // Sums over all days of a user. If the first and last user are the same, both sums are
        // equal and Duration still counts each item once.
        for (const TUserItem& item : items) {
            if (item.User == info.FirstUser) info.FirstDuration += item.Duration;
            if (item.User == info.LastUser) info.LastDuration += item.Duration;
            info.Duration += item.Duration;
        }
        return true;
    } catch (...) {
        info = TProjectMonitorInfo{};
        return false;
    }
}
