#pragma once
// What the database benchmarks share: the folder their files go to, the build type in the run's
// header, and the ratios of one side's time to another's, measured in the same run, as counters.
//
// Folders: NIM_BENCH_DIR names where the files go (default: the temporary folder; a tmpfs such as
// /dev/shm measures the layers without the disk). NIM_BENCH_DISK_DIR names a folder on a disk for
// the phases that measure flushes to the device (default: /var/tmp). Each run works in a folder of
// its own below them and removes it at the end.
//
// Also the small tools the benchmarks with a SQLite peer share: a size taken from the environment,
// a stopwatch, and SQL run or prepared with its failure as an exception.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifndef NIM_BUILD_TYPE
#define NIM_BUILD_TYPE "unknown"
#endif

namespace benchdb {

inline std::string EnvFolder(const char* variable, const std::string& fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? std::string(value) : fallback;
}

// Where the database files of a benchmark go.
inline std::string Root() { return EnvFolder("NIM_BENCH_DIR", std::filesystem::temp_directory_path().string()); }

// A folder on a disk, for the phases that flush to the device.
inline std::string DiskRoot() { return EnvFolder("NIM_BENCH_DISK_DIR", "/var/tmp"); }

// True when `folder` lies in memory (tmpfs, ramfs), where a flush reaches no device.
inline bool InMemory(const std::string& folder) {
    constexpr long kTmpfsMagic = 0x01021994, kRamfsMagic = 0x858458f6;
    struct statfs fs {};
    if (statfs(folder.c_str(), &fs) != 0) return false;
    return static_cast<long>(fs.f_type) == kTmpfsMagic || static_cast<long>(fs.f_type) == kRamfsMagic;
}

// A folder of its own below `root` ("<root>/<name>-XXXXXX/"), removed with its contents when the
// object goes. The program ends when it cannot be made.
class Folder {
public:
    explicit Folder(const std::string& name, const std::string& root = Root()) {
        std::error_code ec;
        std::filesystem::create_directories(root, ec);
        std::string pattern = (std::filesystem::path(root) / (name + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "%s: cannot make a folder below %s\n", name.c_str(), root.c_str());
            std::exit(1);
        }
        FPath = pattern + "/";
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    // With a trailing "/".
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

// Seconds of each (phase, side) of the run, for the ratio counters.
inline std::map<std::string, double>& Times() {
    static std::map<std::string, double> times;
    return times;
}

inline void Record(const std::string& phase, const std::string& side, double seconds) {
    Times()[phase + "/" + side] = seconds;
}

// Sets the counter "x_<other>" (or "<prefix>_x_<other>") to the time of `side` over the time of
// `other` in `phase`, when both were measured.
inline void Ratio(benchmark::State& state, const std::string& phase, const std::string& side, const std::string& other,
                  const std::string& prefix = {}) {
    const auto& times = Times();
    const auto mine = times.find(phase + "/" + side), theirs = times.find(phase + "/" + other);
    if (mine == times.end() || theirs == times.end() || theirs->second <= 0) return;
    state.counters[(prefix.empty() ? "" : prefix + "_") + "x_" + other] = mine->second / theirs->second;
}

// Measures the wall time of one side of a phase from construction to destruction.
class Clock {
public:
    Clock(std::string phase, std::string side)
        : FPhase(std::move(phase)), FSide(std::move(side)), FStart(std::chrono::steady_clock::now()) {}
    ~Clock() { Record(FPhase, FSide, Seconds()); }
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
    }

private:
    std::string FPhase, FSide;
    std::chrono::steady_clock::time_point FStart;
};

// ---- Wall and CPU time per phase, and the ratios to the peers ----
//
// The table benchmarks measure each phase on their side ("tables") and on two SQLite peers:
//   kRowPeer  does what the tables do, row by row: each row its own transaction where the table's
//             write is its own locked write, one transaction where the tables hold one lock for
//             many rows, every commit flushed (synchronous=FULL) as every table write is;
//   kSetPeer  the set-based peer: many rows a transaction, or one statement for many rows.
// Each side shows "<phase>_s" and "<phase>_cpu_s"; the tables' side also "<phase>_x_<peer>" (wall)
// and "<phase>_cpu_x_<peer>" for each peer measured earlier in the same run.
inline constexpr const char* kRowPeer = "sqlite_rows";
inline constexpr const char* kSetPeer = "sqlite";

struct PhaseTime {
    double Wall = 0, Cpu = 0;
};

// The CPU time of this process (every thread), in seconds.
inline double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall and CPU time since construction.
class PhaseClock {
public:
    PhaseTime Elapsed() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - FWall).count(), CpuSeconds() - FCpu};
    }

private:
    std::chrono::steady_clock::time_point FWall = std::chrono::steady_clock::now();
    double FCpu = CpuSeconds();
};

inline std::map<std::string, PhaseTime>& PhaseTimes() {
    static std::map<std::string, PhaseTime> times;
    return times;
}

// Keeps the time of `side` in `phase` for the ratios and shows it on the run's row.
inline void Report(benchmark::State& state, const std::string& phase, const std::string& side, PhaseTime t) {
    PhaseTimes()[phase + "/" + side] = t;
    state.counters[phase + "_s"] = t.Wall;
    state.counters[phase + "_cpu_s"] = t.Cpu;
}

// The ratios of `side`'s times in each phase to each peer's, where both were measured.
inline void PeerRatios(benchmark::State& state, std::initializer_list<const char*> phases, const std::string& side,
                       std::initializer_list<const char*> peers = {kSetPeer, kRowPeer}) {
    const auto& times = PhaseTimes();
    for (const std::string phase : phases) {
        const auto mine = times.find(phase + "/" + side);
        if (mine == times.end()) continue;
        for (const std::string peer : peers) {
            const auto theirs = times.find(phase + "/" + peer);
            if (theirs == times.end()) continue;
            if (theirs->second.Wall > 0) state.counters[phase + "_x_" + peer] = mine->second.Wall / theirs->second.Wall;
            if (theirs->second.Cpu > 0) state.counters[phase + "_cpu_x_" + peer] = mine->second.Cpu / theirs->second.Cpu;
        }
    }
}

// The positive whole number in the environment variable `variable`, else `fallback`.
inline int EnvCount(const char* variable, int fallback) {
    const char* text = std::getenv(variable);
    if (!text) return fallback;
    int value = 0;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, value);
    return error == std::errc() && at == end && value > 0 ? value : fallback;
}

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seconds since construction.
class Stopwatch {
public:
    double Seconds() const { return benchdb::Seconds(std::chrono::steady_clock::now() - FStart); }

private:
    std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};

// Runs SQL on the SQLite peer; its error as std::runtime_error.
inline void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string text = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

// A prepared statement of the SQLite peer, bound and run in a chain.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(S); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& Int(int i, int64_t v) {
        sqlite3_bind_int64(S, i, v);
        return *this;
    }
    Statement& Text(int i, const std::string& v) {
        sqlite3_bind_text(S, i, v.c_str(), -1, SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Null(int i) {
        sqlite3_bind_null(S, i);
        return *this;
    }
    Statement& Blob(int i, const void* v, int n) {
        sqlite3_bind_blob(S, i, v, n, SQLITE_STATIC);
        return *this;
    }
    // Steps a statement that returns no row, and makes it ready for the next run.
    void Run() {
        if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error("statement failed");
        sqlite3_reset(S);
    }
    // The first column of the first row, -1 when there is none.
    int64_t One() {
        const int64_t v = sqlite3_step(S) == SQLITE_ROW ? sqlite3_column_int64(S, 0) : -1;
        sqlite3_reset(S);
        return v;
    }
    sqlite3_stmt* S = nullptr;
};

// The first column of every row `query` gives with `id` bound to its first parameter.
inline std::vector<int64_t> Column(Statement& query, int64_t id) {
    std::vector<int64_t> values;
    query.Int(1, id);
    while (sqlite3_step(query.S) == SQLITE_ROW) values.push_back(sqlite3_column_int64(query.S, 0));
    sqlite3_reset(query.S);
    return values;
}

// The build type of this program in the header of every run ("nim_build_type").
inline const bool kBuildTypeShown = [] {
    benchmark::AddCustomContext("nim_build_type", *NIM_BUILD_TYPE ? NIM_BUILD_TYPE : "none");
    return true;
}();

}  // namespace benchdb
