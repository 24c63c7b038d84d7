// A database of an older data version on real files: a rebuild takes its rows over as they stand
// and leaves their conversion to the check, which then makes of them what it makes of the rows
// without the rebuild.

#include "DataModelOnFiles.h"

#include "dbkernel/DataFileFormat.h"
#include "foundation/KeyTexts.h"
#include "tables/boq/tb_Lv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

using R = t_Lv_DB_VERSION_3100;

class OlderVersionOnFiles : public DataModelOnFiles {
protected:
    // A new database object of the bill database `name`, as a new process makes it.
    TStdDbPtr Open(const std::string& name) { return DataModelOnFiles::Open(name, dfLV); }
    int32_t HeaderVersion(const std::string& name) {
        std::ifstream in(DataFile(name, dfLV), std::ios::binary);
        int32_t version = -1;
        in.seekg(datafile::kVersionOffset);
        in.read(reinterpret_cast<char*>(&version), sizeof version);
        return version;
    }
    // The bill header rows of ids 1..`count` as a new database object reads them.
    std::vector<R> Rows(const std::string& name, int count) {
        TStdDbPtr db = Open(name);
        const auto tables = MakeTablesOf(db->Interface());
        TStdTBPtr bills(TTbLV::Create(db->Interface()));
        std::vector<R> rows(static_cast<size_t>(count));
        for (int id = 1; id <= count; ++id) {
            R& row = rows[static_cast<size_t>(id - 1)];
            bills->InitRec(&row);
            EXPECT_EQ(bills->GetRec(&row, '1', IntToKey(11, id)), 0) << name << " " << id;
        }
        db->DbClose(true);
        return rows;
    }
};

// Bill header rows written at data version 808: the check's conversion from 808 resets their margin
// and reads their award and DV numbers from where the older layout keeps them. Rebuilt before the
// check, the database keeps 808 in its header, and the check gives every row byte for byte as
// without the rebuild.
TEST_F(OlderVersionOnFiles, ARebuildBeforeTheCheckGivesTheRowsTheCheckAloneGives) {
    constexpr int kBills = 12;
    const char* names[] = {"ALONE", "REBUILT"};
    DK_SetDbVersionNumber(808);
    for (const char* name : names) {
        TStdDbPtr db = Open(name);
        const auto tables = MakeTablesOf(db->Interface());
        TStdTBPtr bills(TTbLV::Create(db->Interface()));
        for (int32_t id = 1; id <= kBills; ++id) {
            R r;
            bills->InitRec(&r);
            r.FId = id;
            r.Deckungsbeitrag = 12.5 * id;
            r.DvNr = "DV" + std::to_string(id);
            r.VergabeNr = "V-" + std::to_string(2000 + id);
            bills->UpDateRec(&r, '1', IntToKey(11, id));
            ASSERT_EQ(bills->GetLastError(), 0) << id;
        }
        ASSERT_EQ(db->DbClose(true), 0);
    }
    DK_SetDbVersionNumber(kCurrentDbVersion);
    const std::vector<R> written = Rows("ALONE", kBills);
    ASSERT_EQ(written, Rows("REBUILT", kBills));
    ASSERT_EQ(written[0].DvNr.Str(), "DV1");

    ASSERT_EQ(Open("REBUILT")->RebuildDB(), 0);
    EXPECT_EQ(HeaderVersion("REBUILT"), 808);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TStdDbPtr db = Open(name);
        const auto tables = MakeTablesOf(db->Interface());
        ASSERT_EQ(db->CheckDB(), 0);
        db->DbClose(true);
        EXPECT_EQ(HeaderVersion(name), kCurrentDbVersion);
    }

    const std::vector<R> alone = Rows("ALONE", kBills), rebuilt = Rows("REBUILT", kBills);
    for (int i = 0; i < kBills; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(alone[i].DvNr.Str(), "");
        EXPECT_EQ(+alone[i].Deckungsbeitrag, 0.0);
        // Everything behind the record header, which holds the conversion's time stamp.
        EXPECT_EQ(alone[i], rebuilt[i]);
    }
}

}  // namespace
