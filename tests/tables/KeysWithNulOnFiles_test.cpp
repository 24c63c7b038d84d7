// Rows whose key holds a #0 (a character key field left #0) on real files. A write of one is
// refused: the key match ends at #0. Such rows in older files (here a damaged byte, rebuilt) are
// reached by every walk, and the key a walk hands out for one (its stored key followed by #0) reads
// that row, never its sibling whose field is unset.

#include "DataModelOnFiles.h"
#include "IndexWalks.h"

#include "dbaccess/io_Y32.h"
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

// The kind of an owner's lines: every fourth owner's lines have the #0 of a zeroed record in older
// files.
char KindOf(int32_t owner) { return owner % 4 == 2 ? '\0' : 'K'; }
// What a key reads: a line, or none.
const std::tuple<int32_t, char, int16_t> kNotRead{0, '?', 0};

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
    // Writes a line through the table; the write's status and the line's record position.
    std::pair<int, int32_t> Write(const Line& line) {
        t_Texte t;
        Texts->InitRec(&t);
        // The record is packed: its fields take values, never references.
        t.IdBezug = std::get<0>(line);
        t.KzBezug = std::get<1>(line);
        t.Zeile = std::get<2>(line);
        t.IdLang = 1;
        t.Text = "Zeile " + std::to_string(std::get<0>(line)) + "." + std::to_string(std::get<2>(line));
        Texts->UpDateRec(&t, static_cast<char>('1' | 0x80), "");
        return {Texts->GetLastError(), Texts->GetLastRecPos()};
    }
    int32_t Put(const Line& line) {
        const auto [status, pos] = Write(line);
        EXPECT_EQ(status, 0);
        return pos;
    }
    // Every line of kOwners owners, written with kind 'K', those of KindOf #0 then given their #0 in
    // the data file, which a rebuild takes into the key file as older files have it; the lines in
    // key order.
    std::vector<Line> PutLines() {
        std::vector<Line> lines;
        for (int32_t owner = 1; owner <= kOwners; ++owner)
            for (int16_t n = 1; n <= kLinesPerOwner; ++n) lines.emplace_back(owner, 'K', n);
        std::vector<int32_t> positions(lines.size());
        // Written out of order, so that the key order is not the order of the records.
        for (size_t i = 0; i < lines.size(); i += 2) positions[i] = Put(lines[i]);
        for (size_t i = 1; i < lines.size(); i += 2) positions[i] = Put(lines[i]);
        Reopen();
        Db->DbClose(true);
        for (size_t i = 0; i < lines.size(); ++i)
            if (KindOf(std::get<0>(lines[i])) == '\0') {
                Patch(positions[i], offsetof(t_Texte, KzBezug), '\0');
                std::get<1>(lines[i]) = '\0';
            }
        EXPECT_EQ(Db->RebuildDB(), 0);
        Reopen();
        SortByKey(lines);
        return lines;
    }
    // The line a key of index '1' reads; owner 0 when it reads none.
    Line Read(const std::string& key) {
        t_Texte t;
        Reader->InitRec(&t);
        if (Reader->GetRec(&t, '1', key) != 0) return kNotRead;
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
    // Every walk reaches every line in key order, each key it hands out reading its line, one
    // whose kind is #0 too.
    void ExpectEveryWalkReaches(const std::vector<Line>& lines) {
        for (const auto& [name, reached] : Walks()) EXPECT_EQ(reached, lines) << name;
        // The rows the record walk reads are the lines themselves.
        std::vector<Line> walked;
        t_Texte t;
        Texts->InitRec(&t);
        std::string filter;
        for (std::string k = Texts->GetFirstKey(&t, '1', '1', filter, true); !k.empty() && walked.size() <= lines.size();
             k = Texts->GetNextKey(&t, '1', '1', filter, true))
            walked.emplace_back(int32_t{t.IdBezug}, char{t.KzBezug}, int16_t{t.Zeile});
        EXPECT_EQ(walked, lines) << "rows of the record walk";
    }
    // The byte at `offset` of the record at `pos` of the data file set to `value`.
    void Patch(int32_t pos, size_t offset, char value) {
        std::fstream f(DataFile("DB_Texte", dfTexte), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(pos + static_cast<std::streamoff>(offset));
        f.put(value);
    }
};

// A line whose kind is #0 is refused and writes nothing; lines whose kind is #0 in older files,
// amid lines of other kinds: every walk reaches every line, in the same process and in a database
// opened anew, and the key of a line of kind #0 reads that line.
TEST_F(KeysWithNulOnFiles, EveryWalkReachesEveryRowAndEachKeyReadsItsRow) {
    const std::vector<Line> lines = PutLines();
    ExpectEveryWalkReaches(lines);
    EXPECT_EQ(Write({2, '\0', 9}).first, kIoKeyHoldsNul);
    Reopen();
    ExpectEveryWalkReaches(lines);
}

// The key batch of fixed width cannot hold the key handed out for a line whose kind is #0, one byte
// longer: such a batch is refused with 4615 and hands out nothing, where a batch without one hands
// out its keys as before.
TEST_F(KeysWithNulOnFiles, AKeyBatchOfFixedWidthRefusesAKeyHoldingAFieldsNul) {
    PutLines();
    t_Texte r;
    Texts->InitRec(&r);
    std::string filter;
    void* buffer = nullptr;
    int count = -1;
    EXPECT_FALSE(Texts->GetKeyBatchEx(&r, '1', filter, buffer, count));
    EXPECT_EQ(Texts->GetLastError(), kIoKeyHoldsNul);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(count, 0);
    filter = IntToKey(11, 1);  // the lines of owner 1, of kind 'K'
    ASSERT_TRUE(Texts->GetKeyBatchEx(&r, '1', filter, buffer, count));
    ASSERT_EQ(count, kLinesPerOwner);
    const size_t width = static_cast<size_t>(Texts->GetLenIndex('1'));
    EXPECT_EQ(std::string(static_cast<const char*>(buffer), width).substr(0, 12), IntToKey(11, 1) + 'K');
    Texts->ClearBatchBuffer();
}

// Relations whose source or target is unset: a walk of index '2' hands out the unique key of
// index '1' looked up by the record position, whole with its mark, and each reads its own row; the
// place of a walk by positions begins with the unset target and goes on from there.
TEST_F(KeysWithNulOnFiles, AUniqueKeyOfAnotherIndexAndAPlaceWithAnUnsetFieldAreWhole) {
    TStdDbPtr db = Open("DB_Tolvy", dfTolvy);
    const auto tables = MakeTablesOf(db->Interface());
    TStdTBPtr relations(TTbBeziehung::Create(db->Interface()));
    TStdTBPtr reader(TTbBeziehung::Create(db->Interface()));
    using Relation = std::tuple<int32_t, char, int32_t, char>;  // source id and kind, target id and kind
    const std::vector<Relation> stored{{NoId, ' ', 7, ' '}, {5, 'B', 7, ' '}, {6, ' ', 7, ' '},
                                       {5, ' ', NoId, 'T'}, {6, 'B', 8, 'T'}, {NoId, ' ', 8, ' '}};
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
    const std::vector<Relation> byTarget{stored[3], stored[0], stored[1], stored[2], stored[5], stored[4]};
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
