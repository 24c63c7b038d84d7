// Rows whose key holds a #0 (a character key field left #0) on real files: every walk of the table
// reaches every row, each key a walk hands out reads that very row, and a rebuild of a data file
// holding such rows keeps them reachable.

#include "DataModelOnFiles.h"
#include "IndexWalks.h"

#include "dbkernel/DbStatus.h"
#include "foundation/KeyTexts.h"
#include "tables/boq/tb_Texte.h"
#include "tables/general/tb_Beziehung.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A text line as (owner, kind, line).
using Line = std::tuple<int32_t, char, int16_t>;

constexpr int kOwners = 20;
constexpr int kLinesPerOwner = 3;

// The kind of an owner's lines: every fourth owner's lines keep the #0 of a zeroed record.
char KindOf(int32_t owner) { return owner % 4 == 2 ? '\0' : 'K'; }

// Lines in the order of their keys (the kind's byte unsigned).
void SortByKey(std::vector<Line>& lines) {
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return std::tuple(std::get<0>(a), static_cast<unsigned char>(std::get<1>(a)), std::get<2>(a)) <
               std::tuple(std::get<0>(b), static_cast<unsigned char>(std::get<1>(b)), std::get<2>(b));
    });
}

class KeysWithNulOnFiles : public DataModelOnFiles {
protected:
    TStdDbPtr Db = Open("DB_Texte", dfTexte);
    std::vector<TStdTBPtr> Tables = MakeTablesOf(Db->Interface());
    TStdTBPtr Texts{TTbTexte::Create(Db->Interface())};
    TStdTBPtr Reader{TTbTexte::Create(Db->Interface())};

    // A new database object on the same files with its tables, as a new process opens them.
    void Reopen() {
        Texts.reset();
        Reader.reset();
        Tables.clear();
        Db->DbClose(true);
        Db = Open("DB_Texte", dfTexte);
        Tables = MakeTablesOf(Db->Interface());
        Texts.reset(TTbTexte::Create(Db->Interface()));
        Reader.reset(TTbTexte::Create(Db->Interface()));
    }
    // Writes a line through the table; its record position.
    int32_t Put(const Line& line) {
        t_Texte t;
        Texts->InitRec(&t);
        // The record is packed: its fields take values, never references.
        t.IdBezug = std::get<0>(line);
        t.KzBezug = std::get<1>(line);
        t.Zeile = std::get<2>(line);
        t.IdLang = 1;
        t.Text = "Zeile " + std::to_string(std::get<0>(line)) + "." + std::to_string(std::get<2>(line));
        EXPECT_FALSE(Texts->UpDateRec(&t, static_cast<char>('1' | 0x80), "").empty());
        EXPECT_EQ(Texts->GetLastError(), 0);
        return Texts->GetLastRecPos();
    }
    // Every line of kOwners owners; the lines in key order.
    std::vector<Line> PutLines() {
        std::vector<Line> lines;
        for (int32_t owner = 1; owner <= kOwners; ++owner)
            for (int16_t n = 1; n <= kLinesPerOwner; ++n) lines.emplace_back(owner, KindOf(owner), n);
        // Written out of order, so that the key order is not the order of the records.
        for (size_t i = 0; i < lines.size(); i += 2) Put(lines[i]);
        for (size_t i = 1; i < lines.size(); i += 2) Put(lines[i]);
        SortByKey(lines);
        return lines;
    }
    // The line a key of index '1' reads; owner 0 when it reads none.
    Line Read(const std::string& key) {
        t_Texte t;
        Reader->InitRec(&t);
        if (Reader->GetRec(&t, '1', key) != 0) return {0, '?', 0};
        return {int32_t{t.IdBezug}, char{t.KzBezug}, int16_t{t.Zeile}};  // copies of the packed fields
    }
    // The lines each walk of index '1' reaches, every key it hands out read back; back walks
    // reversed into key order.
    std::vector<std::pair<std::string, std::vector<Line>>> Walks() {
        t_Texte r;
        auto walks = IndexWalks<Line>(*Texts, &r, '1', kOwners * kLinesPerOwner,
                                      [&](const std::string& key) { return Read(key); });
        TStrings batch;
        std::string filter;
        Texts->InitRec(&r);
        EXPECT_TRUE(Texts->GetKeyBatch(&r, '1', filter, &batch));
        std::vector<Line> batched;
        for (const std::string& key : batch) batched.push_back(Read(key));
        walks.emplace_back("key batch", batched);
        return walks;
    }
    void ExpectEveryWalkReaches(const std::vector<Line>& lines) {
        for (const auto& [name, reached] : Walks()) EXPECT_EQ(reached, lines) << name;
    }
    // The byte at `offset` of the record at `pos` of the data file set to `value`.
    void Patch(int32_t pos, size_t offset, char value) {
        std::fstream f(DataFile("DB_Texte", dfTexte), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(pos + static_cast<std::streamoff>(offset));
        f.put(value);
    }
};

// Lines whose kind is #0, written through the table and answered as success, amid lines of other
// kinds: every walk reaches every line, in the same process and in a database opened anew.
TEST_F(KeysWithNulOnFiles, EveryWalkReachesEveryRowAndEachKeyReadsItsRow) {
    const std::vector<Line> lines = PutLines();
    ExpectEveryWalkReaches(lines);
    Reopen();
    ExpectEveryWalkReaches(lines);
}

// Relations whose source kind is #0: a walk of index '2' hands out the unique key of index '1'
// looked up by the record position, whole, and each reads its own row; the place of a walk by
// positions ends in the #0 of the target kind and goes on from there.
TEST_F(KeysWithNulOnFiles, AUniqueKeyOfAnotherIndexAndAPlaceEndingInNulAreWhole) {
    TStdDbPtr db = Open("DB_Tolvy", dfTolvy);
    const auto tables = MakeTablesOf(db->Interface());
    TStdTBPtr relations(TTbBeziehung::Create(db->Interface()));
    TStdTBPtr reader(TTbBeziehung::Create(db->Interface()));
    using Relation = std::tuple<int32_t, char, int32_t, char>;  // source id and kind, target id and kind
    const std::vector<Relation> stored{{5, '\0', 7, '\0'}, {5, 'B', 7, '\0'}, {6, '\0', 7, '\0'},
                                       {5, '\0', 8, 'T'},  {6, 'B', 8, 'T'},  {9, '\0', 8, '\0'}};
    for (const Relation& rel : stored) {
        t_Beziehung b;
        relations->InitRec(&b);
        b.IdQuelle = std::get<0>(rel);
        b.KzQuelle = std::get<1>(rel);
        b.IdZiel = std::get<2>(rel);
        b.KzZiel = std::get<3>(rel);
        relations->UpDateRec(&b, static_cast<char>('1' | 0x80), "");
        ASSERT_EQ(relations->GetLastError(), 0);
    }
    const auto read = [&](const std::string& key) {
        t_Beziehung b;
        reader->InitRec(&b);
        if (reader->GetRec(&b, '1', key) != 0) return Relation{0, '?', 0, '?'};
        return Relation{int32_t{b.IdQuelle}, char{b.KzQuelle}, int32_t{b.IdZiel}, char{b.KzZiel}};
    };
    // In the order of index '2' (target id and kind), then of the record position.
    const std::vector<Relation> byTarget{stored[0], stored[1], stored[2], stored[5], stored[3], stored[4]};
    std::vector<Relation> reached;
    t_Beziehung b;
    relations->InitRec(&b);
    const std::string filter;
    for (std::string key = relations->GetFirstKeyEx(&b, '1', '2', filter); !key.empty() && reached.size() <= stored.size();
         key = relations->GetNextKeyEx(&b, '1', '2', filter))
        reached.push_back(read(key));
    EXPECT_EQ(reached, byTarget);

    reached.clear();
    int32_t pos = 0;
    std::string place;
    for (std::string key = relations->MoveToNextKey('1', '2', filter, pos, place); !key.empty() && reached.size() <= stored.size();
         key = relations->MoveToNextKey('1', '2', filter, pos, place))
        reached.push_back(read(key));
    EXPECT_EQ(reached, byTarget);
    db->DbClose(true);
}

// One damaged byte puts a #0 into the kind of a line; a rebuild writes its keys anew from the
// record. The run answers 0 and every line stays reachable by every walk, the damaged one with its
// #0 kind.
TEST_F(KeysWithNulOnFiles, ARebuiltNulFromADamagedByteLeavesEveryRowReachable) {
    std::vector<Line> lines;
    std::vector<int32_t> positions;
    for (int32_t owner = 1; owner <= kOwners; ++owner)
        for (int16_t n = 1; n <= kLinesPerOwner; ++n) {
            lines.emplace_back(owner, 'K', n);
            positions.push_back(Put(lines.back()));
        }
    const size_t damaged = lines.size() / 3;
    Reopen();
    Db->DbClose(true);
    Patch(positions[damaged], offsetof(t_Texte, KzBezug), '\0');
    EXPECT_EQ(Db->RebuildDB(), 0);
    std::get<1>(lines[damaged]) = '\0';
    SortByKey(lines);
    Reopen();
    ExpectEveryWalkReaches(lines);
}

// A rebuild that walks the keys (a damaged first block ends the walk by records): lines of one
// owner whose keys agree up to their #0 are each their own row, and only the damaged block's record
// is left out.
TEST_F(KeysWithNulOnFiles, ARebuildByKeysTakesEveryRowWhoseKeyHoldsNul) {
    std::vector<Line> lines = PutLines();
    t_Texte t;
    Reader->InitRec(&t);
    ASSERT_EQ(Reader->GetRec(&t, '1', IntToKey(11, 1) + 'K' + SmallIntToKey(6, 1) + SmallIntToKey(6, 1)), 0);
    const int32_t damagedAt = Reader->GetLastRecPos();
    Reopen();
    Db->DbClose(true);
    // The block's length reaches past the end of the file.
    const int32_t length = 1 << 20;
    for (size_t i = 0; i < sizeof length; ++i) Patch(damagedAt, i, reinterpret_cast<const char*>(&length)[i]);
    EXPECT_EQ(Db->RebuildDB(), DK_DAMAGED);
    std::filesystem::remove(DataFile("DB_Texte", dfTexte) + ".old-1");
    std::erase(lines, Line{1, 'K', 1});
    Reopen();
    ExpectEveryWalkReaches(lines);
}

}  // namespace
