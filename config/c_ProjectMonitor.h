#pragma once
// The project usage log "Progress.txt": one tab-separated line per event in the project folder,
// Windows-1252 with CR LF, appended by every process without a lock (one write per entry).
//
//   line 1   captions (host texts 61601, 61606, 61602, 61603, 61604, 61602, 61603, 61608, 61609)
//   line n   user \t machine \t start text \t end text \t duration text \t start \t end \t product \t version
//            start and end as TDateTime numbers with six decimals; a backup entry ends its last
//            field with " ENTER BACKUP" or " LEAVE BACKUP".
//
// Read back, the lines become per-user, per-day working times (TUserList) and the first and last
// user of a project (TProjectMonitorInfo).

#include "dbkernel/YTypen.h"
#include "foundation/VxPtrns.h"
#include "platform/date_time.h"
#include "platform/format_settings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

inline constexpr const char* kProgressFileName = "Progress.txt";
inline constexpr const char* kEnterBackupMark = " ENTER BACKUP";
inline constexpr const char* kLeaveBackupMark = " LEAVE BACKUP";
inline constexpr int kLogCaptionTextIds[] = {61601, 61606, 61602, 61603, 61604, 61602, 61603, 61608, 61609};
inline constexpr int kSummaryCaptionTextIds[] = {61601, 61605, 61604};

// A line whose period ends before it starts or spans more days than this is damaged: it names its
// user's day but adds no time.
inline constexpr int kMaxLogPeriodDays = 366;

// The texts of the log's dates, times and durations. The date-time text is the format settings'
// short date and long time joined by a blank; a duration is hours (at least two digits, never
// wrapped at a day), minutes and seconds with the time separator.
std::string LogDateTimeText(TDateTime value, const TFormatSettings& fs);
bool TryReadLogDateTime(std::string_view text, const TFormatSettings& fs, TDateTime& value);
std::string LogDurationText(int64_t milliseconds, const TFormatSettings& fs);

// The working time of one user on one calendar day.
struct TUserItem {
    std::string User;
    TDateTime Date = 0;  // a moment of that day
    std::string Machine;
    int64_t Duration = 0;  // milliseconds
};

class TUserList {
public:
    // Evaluates one log line (not the caption line). A period over several days gives the rest of
    // its first day, every whole day between and the start of its last day.
    void AddStringItem(std::string_view line);

    std::vector<TUserItem>& Items() { return FItems; }
    const std::vector<TUserItem>& Items() const { return FItems; }

private:
    // The item of (user, day), found through the index, else added.
    TUserItem& DayItem(const std::string& user, const std::string& machine, TDateTime date);
    void RebuildIndex();
    std::vector<TUserItem> FItems;
    std::unordered_map<std::string, size_t> FIndex;  // day (8 bytes) + user -> place in FItems
};


class TProjectMonitor : public TVxSingleton {
public:
    static constexpr const char* SingletonName = "TProjectMonitor";

    bool Active() const { return FActive; }
    const std::string& Machine() const { return FMachine; }
    void SetMachine(const std::string& value) { FMachine = value; }
    const std::string& User() const { return FUser; }
    // A different user (case-sensitive) ends the running period under the previous one.
    void SetUser(const std::string& value);
    const std::string& Path() const { return FPath; }
    // Another folder (letter case ignored) ends the running period in the previous folder's log; a
    // new folder's log is created with its caption line.
    void SetPath(const std::string& value);
    const std::string& FileName() const { return FFileName; }
    const std::string& Version() const { return FVersion; }
    void SetVersion(const std::string& value) { FVersion = value; }
    std::string Product;

    void Start();
    void Stop();
    void EnterBackup();
    void LeaveBackup();
    // Appends one line to the log in one write; dropped silently when the log cannot be opened, and
    // taken back when the write is cut off (a full disk), so every line of the log stays whole.
    void AppendLogEntry(const std::string& entry);
    // `path` (or the current folder) + "Progress.txt" when that folder exists, else "".
    std::string GetFileName(const std::string& path = "") const;

    // The lines of log `name` (none when it does not exist), or their summary per user and day.
    // Raises when an existing log cannot be read. `checkCurrent` has no effect.
    static void LoadFromFile(const std::string& name, std::vector<std::string>* items, bool combined,
                             bool checkCurrent = false);
    void GetItems(std::vector<std::string>* items, bool combined) const;
    bool GetInfo(const std::string& path, TProjectMonitorInfo& info) const;
    static bool GetInfoFrom(const std::vector<std::string>& lines, TProjectMonitorInfo& info);

protected:
    void AllocResources() override;
    void FreeResources() override;

private:
    void SetFileName(const std::string& name);
    std::string Entry(TDateTime start, TDateTime end, const char* mark) const;

    TDateTime FStart = 0;
    TDateTime FBackupStart = 0;
    bool FActive = false;
    std::string FMachine;
    std::string FUser;
    std::string FPath;
    std::string FFileName;
    std::string FVersion;
};
