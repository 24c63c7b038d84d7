// The summary per user and day of a project's usage log ("Progress.txt"), read from the file:
// - a year of work: 10,000 sessions of 20 users, each a few hours, some across midnight;
// - long periods: lines whose period spans most of a year (each gives one entry per day).

#include "config/c_ProjectMonitor.h"
#include "platform/date_time.h"
#include "platform/delphi_format.h"
#include "platform/format_settings.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kUsers = 20;

// One log line as the monitor writes it: the moments as numbers in fields 6 and 7.
std::string Line(int user, TDateTime start, TDateTime end) {
    const TFormatSettings& fs = FormatSettings();
    const std::string from = LogDateTimeText(start, fs), to = LogDateTimeText(end, fs);
    const std::string numbers = Format("%.6f\t%.6f", {start, end}, fs);
    return "user" + std::to_string(user) + "\tPC" + std::to_string(user % 5) + "\t" + from + "\t" + to + "\t" +
           LogDurationText(static_cast<int64_t>((end - start) * 86400000.0), fs) + "\t" + numbers + "\tBau\t3300.1";
}

std::string WriteLog(int lines, int longestDays) {
    std::string pattern = (std::filesystem::temp_directory_path() / "nim-usage-bench-XXXXXX").string();
    const std::string name = std::string(mkdtemp(pattern.data())) + "/Progress.txt";
    std::ofstream out(name, std::ios::binary);
    out << "Benutzer\tRechner\tBeginn\tEnde\tDauer\tBeginn\tEnde\tProdukt\tVersion\r\n";
    std::mt19937 random(7);
    const TDateTime yearStart = EncodeDate(2025, 1, 1);
    for (int i = 0; i < lines; ++i) {
        const TDateTime start = yearStart + (365.0 * i) / lines + (random() % 600) / 1440.0;
        const double length =
            longestDays > 1 ? longestDays - static_cast<double>(random() % 30) : (30 + random() % 600) / 1440.0;
        out << Line(static_cast<int>(random() % kUsers), start, start + length) << "\r\n";
    }
    return name;
}

void BM_UsageLogSummary(benchmark::State& state) {
    const std::string name = WriteLog(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    size_t rows = 0;
    for (auto _ : state) {
        std::vector<std::string> items;
        TProjectMonitor::LoadFromFile(name, &items, true);
        rows = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["summary_rows"] = static_cast<double>(rows);
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(name).parent_path(), ec);
}
BENCHMARK(BM_UsageLogSummary)
    ->ArgNames({"lines", "days"})
    ->Args({10000, 1})
    ->Args({100, 366})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
