#pragma once
// The frame of the tests of the bill-of-quantities row tables (groups, positions, markup
// sub-quantities, bidders, offers, documents, GAEB rows): an in-memory LV database as gDbLV beside
// the catalogue frame, a recorder that stands in for a delete routine, and the pieces of a
// conversion-step test (an old record whose every byte tells where it came from, the record a step
// must make described piece by piece).

#include "CatalogueTestHost.h"

#include "dbaccess/NimDBType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

class LvTablesTest : public CatalogueTest {
protected:
    const char LvLetter = CoNimDBType::Create(dfLV)->GetKey();
    TFakeStdDbPtr LvDb{new TFakeStdDb(LvLetter, 1916)};

    void SetUp() override {
        CatalogueTest::SetUp();
        gDbLV = LvDb->Interface();
    }
    void TearDown() override {
        gDbLV.reset();
        CatalogueTest::TearDown();
    }
};

// `rows` without those in `gone`.
inline std::vector<std::string> RemoveRows(std::vector<std::string> rows, const std::vector<std::string>& gone) {
    for (const auto& g : gone) std::erase(rows, g);
    return rows;
}

// Stands in for a delete routine while it lives: records each call as "index key" ('#' for #4)
// and answers `answer`; the routine registered before comes back afterwards.
class TRoutineRecorder {
public:
    std::vector<std::string> Calls;
    bool Answer = true;

    explicit TRoutineRecorder(TDeleteRoutineId id) : FId(id) {
        FPrevious = RegisterDeleteRoutine(id, [this](char index, const std::string& key, const TDeleteArgs&) {
            Calls.push_back(std::string(1, index) + " " + Shown(key));
            return Answer;
        });
    }
    ~TRoutineRecorder() { RegisterDeleteRoutine(FId, std::move(FPrevious)); }
    TRoutineRecorder(const TRoutineRecorder&) = delete;
    TRoutineRecorder& operator=(const TRoutineRecorder&) = delete;

private:
    TDeleteRoutineId FId;
    TDeleteRoutine FPrevious;
};

// ---- Conversion steps ----

// An old record of `length` bytes in the 5-byte-header form: its length and table letter, then
// bytes that differ from their neighbours, so that a byte out of place shows.
inline std::vector<uint8_t> OldRecord(int length, char letter) {
    std::vector<uint8_t> r(static_cast<size_t>(length));
    uint32_t x = 0x9E3779B9u;
    for (auto& b : r) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>((x >> 16) | 1);  // never 0: a zero in the result was written
    }
    std::memcpy(r.data(), &length, 4);
    r[4] = static_cast<uint8_t>(letter);
    return r;
}
// Writes the string[capacity] `text` at `at` of `r`.
inline void PutText(std::vector<uint8_t>& r, size_t at, size_t capacity, std::string_view text) {
    r[at] = static_cast<uint8_t>(text.size());
    std::memcpy(r.data() + at + 1, text.data(), text.size());
    std::memset(r.data() + at + 1 + text.size(), 0, capacity - text.size());
}

// The record a step must make, piece by piece from the old one.
class TExpected {
public:
    explicit TExpected(const std::vector<uint8_t>& old) : FOld(old) {}
    TExpected& Old(size_t from, size_t length) {
        FOut.insert(FOut.end(), FOld.begin() + static_cast<std::ptrdiff_t>(from),
                    FOld.begin() + static_cast<std::ptrdiff_t>(from + length));
        return *this;
    }
    TExpected& OldUpTo(size_t from, size_t end) { return Old(from, end - from); }
    TExpected& Zeros(size_t n) {
        FOut.resize(FOut.size() + n, 0);
        return *this;
    }
    template <class V>
    TExpected& Value(V v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        FOut.insert(FOut.end(), p, p + sizeof v);
        return *this;
    }
    TExpected& Amount(double value, int16_t currency) { return Value(value).Value(currency); }
    TExpected& Text(size_t capacity, std::string_view text) {
        FOut.push_back(static_cast<uint8_t>(text.size()));
        FOut.insert(FOut.end(), text.begin(), text.end());
        return Zeros(capacity - text.size());
    }
    size_t Size() const { return FOut.size(); }
    // The record with its length field set to its size.
    std::vector<uint8_t> WithLength() const {
        std::vector<uint8_t> r = FOut;
        const auto n = static_cast<int32_t>(r.size());
        std::memcpy(r.data(), &n, 4);
        return r;
    }

private:
    const std::vector<uint8_t>& FOld;
    std::vector<uint8_t> FOut;
};

// The step of `spec` for `version`; null when there is none.
inline const TConvertStep* StepOf(const TTableSpec& spec, int version) {
    for (const TConvertStep& s : spec.Conversions)
        if (s.Version == version) return &s;
    return nullptr;
}
// The record step `version` of `table` makes of `old` (the bytes of the length it leaves).
inline std::vector<uint8_t> RunStep(TSpecTable& table, int version, const std::vector<uint8_t>& old) {
    const TConvertStep* step = StepOf(table.Spec(), version);
    if (!step) return {};
    table.SetTbVarRecLen(2048);
    std::memset(table.GetDbRecord(), 0xEE, 2048);
    std::memcpy(table.GetDbRecord(), old.data(), old.size());
    const int length = table.ConvertStep(*step, static_cast<int>(old.size()));
    if (length < 0) return {};
    const auto* p = static_cast<const uint8_t*>(table.GetDbRecord());
    return std::vector<uint8_t>(p, p + length);
}
// The first differing offset of two records, for a readable failure.
inline std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return "length " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return "byte " + std::to_string(i);
    return "";
}

// One step of a table: the old record and how the record it makes is made of it.
struct TStepCase {
    int Version;
    std::vector<uint8_t> Old;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> Expected;
};
// Each case's step makes its record, and the cases take every step of the table.
inline void ExpectSteps(TSpecTable& table, const std::vector<TStepCase>& cases) {
    std::set<int> taken, steps;
    for (const TStepCase& c : cases) {
        EXPECT_EQ(FirstDifference(RunStep(table, c.Version, c.Old), c.Expected(c.Old)), "")
            << table.ClassName() << " " << c.Version << " from " << c.Old.size() << " bytes";
        taken.insert(c.Version);
    }
    for (const TConvertStep& s : table.Spec().Conversions) steps.insert(s.Version);
    EXPECT_EQ(taken, steps) << table.ClassName();
}
