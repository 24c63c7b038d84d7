// The generic dump of a record through its field list against a dump written by hand for the same
// layout, over one million records in each run.

#include "dbkernel/RecordDump.h"
#include "dbkernel/YTypen.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The 4096 distinct records are passed through 244 times, plus 576 records more.
constexpr size_t kRecords = 1'000'000;
constexpr size_t kDistinct = 4096;  // records cycled through, so the set stays in the cache

std::vector<t_AufmassHeader_3300> MakeRecords() {
    std::vector<t_AufmassHeader_3300> records(kDistinct);
    for (size_t i = 0; i < records.size(); ++i) {
        t_AufmassHeader_3300& r = records[i];
        // Clears padding and every field not set below, so the records are the same in each run.
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        const int n = static_cast<int>(i);
        r.Header.RecLen = sizeof r;
        r.Header.RecTyp = 'H';
        r.Header.Size = 48;
        r.Header.Version = 1;
        r.Header.LastModified = 45000 + n / 7.0;
        r.Header.CreationDate = 44000 + n / 3.0;
        // Eight hex digits: n = 0 gives 0000002A, n = 4095 gives 00001029.
        std::snprintf(r.Header.ModifiedById, sizeof r.Header.ModifiedById, "%08X", 0x2A + n);
        r.ID = n + 1;
        r.IdLv = n * 3;
        r.SzLv = static_cast<int16_t>(n % 100);
        r.IdRechnung = n * 7;
        // Only a number of eight digits, not always a calendar date: n = 0 gives 20250000. The
        // dump prints it as a plain integer.
        r.Datum = 20250000 + n;
        r.Bearbeiter = "Meier";
        r.AufmassGesamt = t_WaeBetrag{n * 1.25, 1};
        // Alternates, so the dump takes both the True and the False branch.
        r.aktiv = n % 2 == 0;
        r.BlattNrStart = static_cast<uint16_t>(n % 9999);
        r.PrognoseGesamt = t_WaeBetrag{n * 0.5, 1};
        r.AufmassAktuell = t_WaeBetrag{n * 2.0, 2};
    }
    return records;
}

void AppendInt(std::string& out, int64_t v) {
    // Room for the longest int64_t, 19 digits and a sign. to_chars writes no terminating zero, so
    // the end comes from the returned ptr.
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The same line as the generic dump, field by field.
std::string HandWrittenDump(const t_AufmassHeader_3300& r, char sep) {
    std::string out;
    out += "( ";
    out += r.Header.AsString();
    out += " )";
    out += sep;
    // Widened to int64_t one by one because a braced list needs a single element type. The order
    // is that of the record's fields and must stay so for the comparison in Records().
    for (int64_t v : {int64_t{r.ID}, int64_t{r.IdLv}, int64_t{r.SzLv}, int64_t{r.IdRechnung}, int64_t{r.Datum}}) {
        AppendInt(out, v);
        out += sep;
    }
    // Six fields appear only as this placeholder. Bearbeiter is filled in by MakeRecords, but its
    // text is not printed here.
    for (int i = 0; i < 6; ++i) {
        out += " ... ";
        out += sep;
    }
    out += "( ";
    // The parts of an amount are separated by tabs, whatever sep is, so they stay apart from the
    // outer fields.
    out += AsString(r.AufmassGesamt, '\t');
    out += " )";
    out += sep;
    out += r.aktiv ? "True" : "False";
    out += sep;
    AppendInt(out, r.BlattNrStart);
    out += sep;
    out += "( ";
    out += AsString(r.PrognoseGesamt, '\t');
    out += " )";
    out += sep;
    out += "( ";
    out += AsString(r.AufmassAktuell, '\t');
    out += " )";
    out += sep;
    // The last field has no separator after it.
    out += " ... ";
    return out;
}

const std::vector<t_AufmassHeader_3300>& Records() {
    // Built once, on the first call, which both benchmarks make before their timed loops. All 4096
    // records are dumped both ways there, so the comparison costs no measured time.
    static const std::vector<t_AufmassHeader_3300> records = [] {
        auto r = MakeRecords();
        for (const auto& rec : r)
            if (HandWrittenDump(rec, ';') != rec.AsString(';')) {
                std::fprintf(stderr, "the two dumps differ:\n%s\n%s\n", HandWrittenDump(rec, ';').c_str(),
                             rec.AsString(';').c_str());
                // Timings of two dumps that print different text would not be comparable, so the
                // whole run ends here.
                std::abort();
            }
        return r;
    }();
    return records;
}

void BM_GenericDump(benchmark::State& state) {
    const auto& records = Records();
    // Fetched once outside the loop, so the measurement covers walking the field list and not
    // finding it.
    const TRecordLayout& layout = LayoutOf<t_AufmassHeader_3300>();
    for (auto _ : state) {
        size_t bytes = 0;
        for (size_t i = 0; i < kRecords; ++i) {
            const auto& r = records[i % kDistinct];
            bytes += LayoutFieldValues(layout, &r, sizeof r, ';').size();
        }
        // Keeps the compiler from dropping the dumps, whose only use is their summed length.
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
}
BENCHMARK(BM_GenericDump)->Unit(benchmark::kMillisecond);

void BM_HandWrittenDump(benchmark::State& state) {
    const auto& records = Records();
    for (auto _ : state) {
        size_t bytes = 0;
        for (size_t i = 0; i < kRecords; ++i) bytes += HandWrittenDump(records[i % kDistinct], ';').size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
}
BENCHMARK(BM_HandWrittenDump)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
