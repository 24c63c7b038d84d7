// Keys that hold the search wildcard #4 inside them, on real files: a write whose key of index '1'
// holds it as a field's character is refused and changes no row; a walk of an index whose stored
// keys hold #4 in a part left unset reaches every row; a data file where a damaged byte puts #4
// into a key is neither called current by a check nor rebuilt into rows that a walk misses.

#include "DataModelOnFiles.h"
#include "IndexWalks.h"

#include "dbaccess/io_Y32.h"
#include "dbkernel/DbStatus.h"
#include "foundation/KeyTexts.h"
#include "tables/boq/tb_TextHeader.h"
#include "tables/boq/tb_Texte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A text line as (owner, kind, line).
using Line = std::tuple<int32_t, char, int16_t>;

class KeysWithWildcardOnFiles : public DataModelOnFiles {
protected:
    TStdDbPtr Db = Open("DB_Texte", dfTexte);
    std::vector<TStdTBPtr> Tables = MakeTablesOf(Db->Interface());
    TStdTBPtr Texts{TTbTexte::Create(Db->Interface())};

    // A new database object on the same files with its tables, as a new process opens them.
    void Reopen() {
        Texts.reset();
        Tables.clear();
        Db->DbClose(true);
        Db = Open("DB_Texte", dfTexte);
        Tables = MakeTablesOf(Db->Interface());
        Texts.reset(TTbTexte::Create(Db->Interface()));
    }
    static void Fill(t_Texte& t, const Line& line) {
        // The record is packed: its fields take values, never references.
        t.IdBezug = std::get<0>(line);
        t.KzBezug = std::get<1>(line);
        t.Zeile = std::get<2>(line);
        t.IdLang = 1;
        t.Text = "Zeile " + std::to_string(std::get<0>(line)) + "." + std::to_string(std::get<2>(line));
    }
    // Writes a line through the table; LastError.
    int Put(const Line& line) {
        t_Texte t;
        Texts->InitRec(&t);
        Fill(t, line);
        Texts->UpDateRec(&t, static_cast<char>('1' | 0x80), "");
        return Texts->GetLastError();
    }
    // The lines of `owners` owners, each with `count` lines of kind 'K', written; their positions.
    std::vector<int32_t> PutLines(int owners, int count, std::vector<Line>& lines) {
        std::vector<int32_t> positions;
        for (int32_t owner = 1; owner <= owners; ++owner)
            for (int16_t n = 1; n <= count; ++n) {
                lines.emplace_back(owner, 'K', n);
                EXPECT_EQ(Put(lines.back()), 0);
                positions.push_back(Texts->GetLastRecPos());
            }
        return positions;
    }
    // The lines of the table, by record steps of index '1' and read back by each key handed out.
    std::vector<Line> Rows() {
        TStdTBPtr reader(TTbTexte::Create(Db->Interface()));
        std::vector<Line> found;
        t_Texte r;
        Texts->InitRec(&r);
        std::string filter;
        for (std::string key = Texts->GetFirstKey(&r, '1', '1', filter, true); !key.empty() && found.size() < 100;
             key = Texts->GetNextKey(&r, '1', '1', filter, true)) {
            found.emplace_back(int32_t{r.IdBezug}, char{r.KzBezug}, int16_t{r.Zeile});  // copies of the packed fields
            t_Texte t;
            reader->InitRec(&t);
            EXPECT_EQ(reader->GetRec(&t, '1', key), 0) << key;
            EXPECT_EQ(Line(int32_t{t.IdBezug}, char{t.KzBezug}, int16_t{t.Zeile}), found.back()) << key;
        }
        return found;
    }
    // The byte at `offset` of the record at `pos` of the data file set to `value`.
    void Patch(int32_t pos, size_t offset, char value) {
        std::fstream f(DataFile("DB_Texte", dfTexte), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(pos + static_cast<std::streamoff>(offset));
        f.put(value);
    }
};

// A text line whose kind is #4, written through the table: by its record, by a key given, and over
// a stored line; then a batch update that gives a stored line the kind #4. Each is refused with
// its status, and every line stays as written, in this database object and in a new one; a delete
// by the key with #4 deletes none of them and says why.
TEST_F(KeysWithWildcardOnFiles, AWriteWhoseKeyHoldsTheWildcardIsRefusedAndChangesNoRow) {
    std::vector<Line> lines;
    PutLines(3, 2, lines);
    const std::string wildKey = IntToKey(11, 2) + KeyFiller + SmallIntToKey(6, 1) + SmallIntToKey(6, 3);

    EXPECT_EQ(Put({2, KeyFiller, 3}), kIoKeyHoldsWildcard);
    t_Texte t;
    Texts->InitRec(&t);
    Fill(t, {2, KeyFiller, 3});
    Texts->UpDateRec(&t, '1', wildKey);
    EXPECT_EQ(Texts->GetLastError(), kIoKeyHoldsWildcard);
    // A stored line read and given the kind #4.
    Texts->InitRec(&t);
    ASSERT_EQ(Texts->GetRec(&t, '1', IntToKey(11, 2) + 'K' + SmallIntToKey(6, 1) + SmallIntToKey(6, 1)), 0);
    t.KzBezug = KeyFiller;
    Texts->UpDateRec(&t, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(Texts->GetLastError(), kIoKeyHoldsWildcard);
    // The batch finds the stored line by its key and writes the record given over it.
    {
        TStdTBPtr batch(TTbTexte::Create(Db->Interface()));
        t_Texte r;
        batch->InitRec(&r);
        ASSERT_EQ(batch->GetRec(&r, '1', IntToKey(11, 3) + 'K' + SmallIntToKey(6, 1) + SmallIntToKey(6, 2)), 0);
        r.KzBezug = KeyFiller;
        TStrings keys{IntToKey(11, 3) + 'K' + SmallIntToKey(6, 1) + SmallIntToKey(6, 2)};
        TPointerList records{&r};
        EXPECT_FALSE(batch->UpdateBatch(&keys, &records));
        EXPECT_EQ(batch->GetLastError(), kIoKeyHoldsWildcard);
    }
    EXPECT_EQ(Rows(), lines);

    TStdTBPtr deleter(TTbTexte::Create(Db->Interface()));
    EXPECT_FALSE(deleter->DeleteRec('1', wildKey));
    EXPECT_EQ(deleter->GetLastError(), kIoKeyHoldsWildcard);
    deleter.reset();
    Reopen();
    EXPECT_EQ(Rows(), lines);
}

// Text headers whose kind is left unset (#4, the table's default) amid others of the same owner:
// their keys of index '2' hold #4 inside. Every walk of index '2' reaches every header once, in
// the order of those keys, and each key it hands out reads that header.
TEST_F(KeysWithWildcardOnFiles, EveryWalkOfAnIndexWhoseKeysHoldTheWildcardReachesEveryRow) {
    TStdTBPtr headers(TTbTextHeader::Create(Db->Interface()));
    TStdTBPtr reader(TTbTextHeader::Create(Db->Interface()));
    using Header = std::tuple<int32_t, char, int16_t>;  // owner, kind, language: the fields of index '2'
    const std::vector<Header> written{{5, KeyFiller, 2}, {5, 'K', 1}, {6, KeyFiller, 1}, {5, KeyFiller, 1},
                                      {7, 'L', 3},       {6, KeyFiller, 4}, {7, KeyFiller, 2}};
    for (const Header& h : written) {
        t_TextHeader r;
        headers->InitRec(&r);
        r.IdBezug = std::get<0>(h);
        r.KzBezug = std::get<1>(h);
        r.IdLang = std::get<2>(h);
        headers->UpDateRec(&r, static_cast<char>('1' | 0x80), "");
        ASSERT_EQ(headers->GetLastError(), 0);
    }
    std::vector<Header> byIndex2 = written;
    std::sort(byIndex2.begin(), byIndex2.end());  // #4 sorts before the letters
    const std::function<Header(const std::string&)> read = [&](const std::string& key) {
        t_TextHeader r;
        reader->InitRec(&r);
        if (reader->GetRec(&r, '1', key) != 0) return Header{0, '?', 0};
        return Header{int32_t{r.IdBezug}, char{r.KzBezug}, int16_t{r.IdLang}};
    };
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as written" : "in a new database object");
        t_TextHeader r;
        for (const auto& [name, reached] : IndexWalks<Header>(*headers, &r, '2', written.size(), read))
            EXPECT_EQ(reached, byIndex2) << name;
        headers.reset();
        reader.reset();
        Reopen();
        headers.reset(TTbTextHeader::Create(Db->Interface()));
        reader.reset(TTbTextHeader::Create(Db->Interface()));
    }
}

// One damaged byte puts #4 into the kind of a stored line. A check does not call the database
// current but names the record; a rebuild leaves that record out, keeps the old data file with it
// and names it; afterwards every other line is reached by a walk and read by its key, and no line
// of its owner is hidden behind it.
TEST_F(KeysWithWildcardOnFiles, ADamagedByteThatPutsTheWildcardIntoAKeyIsReportedAndHidesNoRow) {
    std::vector<Line> lines;
    const std::vector<int32_t> positions = PutLines(6, 3, lines);
    const size_t damaged = 7;  // owner 3, line 2: lines of its owner lie on either side of it
    Reopen();
    Db->DbClose(true);
    Patch(positions[damaged], offsetof(t_Texte, KzBezug), KeyFiller);
    const std::string data = DataFile("DB_Texte", dfTexte);
    std::ifstream in(data, std::ios::binary);
    const std::string before{std::istreambuf_iterator<char>(in), {}};
    in.close();
    const std::string named = "1 record at position " + std::to_string(positions[damaged]) +
                              " has a key in which a field's character is the search wildcard #4";
    const auto notes = [&] {
        std::string all;
        for (const std::string& note : Db->MaintenanceReport().Notes) all += note + "\n";
        return all;
    };

    EXPECT_EQ(Db->CheckDB(), DK_DAMAGED);
    EXPECT_NE(notes().find(named + ", so that no read by key finds its row: a rebuild leaves it out"), std::string::npos)
        << notes();
    EXPECT_EQ(Db->RebuildDB(), DK_DAMAGED);
    EXPECT_NE(notes().find(named + ", so that no read by key finds its row, and is left out"), std::string::npos) << notes();
    std::ifstream kept(data + ".old-1", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), before);

    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(damaged));
    Reopen();
    EXPECT_EQ(Rows(), lines);
}

}  // namespace
