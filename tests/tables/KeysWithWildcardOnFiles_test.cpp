// Keys that hold the search wildcard #4 inside them, on real files: a walk of an index whose stored
// keys hold #4 in a part left unset reaches every row.

#include "DataModelOnFiles.h"
#include "IndexWalks.h"

#include "foundation/KeyTexts.h"
#include "tables/boq/tb_TextHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

class KeysWithWildcardOnFiles : public DataModelOnFiles {
protected:
    TStdDbPtr Db = Open("DB_Texte", dfTexte);
    std::vector<TStdTBPtr> Tables = MakeTablesOf(Db->Interface());

    // A new database object on the same files with its tables, as a new process opens them.
    void Reopen() {
        Tables.clear();
        Db->DbClose(true);
        Db = Open("DB_Texte", dfTexte);
        Tables = MakeTablesOf(Db->Interface());
    }
};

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

}  // namespace
