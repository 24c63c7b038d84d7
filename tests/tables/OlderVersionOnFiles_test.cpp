// A database of an older data version on real files: a rebuild takes its rows over as they stand
// and leaves their conversion to the check, which then makes of them what it makes of the rows
// without the rebuild.

#include "DataModelOnFiles.h"

#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbStatus.h"
#include "foundation/KeyTexts.h"
#include "tables/boq/tb_Lv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using R = t_Lv_DB_VERSION_3100;

class OlderVersionOnFiles : public DataModelOnFiles {
protected:
    // A new database object of the bill database `name`, as a new process makes it.
    TStdDbPtr Open(const std::string& name) { return DataModelOnFiles::Open(name, dfLV); }
    static std::string Bytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    int32_t HeaderVersion(const std::string& name) {
        std::ifstream in(DataFile(name, dfLV), std::ios::binary);
        int32_t version = -1;
        in.seekg(datafile::kVersionOffset);
        in.read(reinterpret_cast<char*>(&version), sizeof version);
        return version;
    }
    // Bill header rows of ids 1..`count` with a margin, an award and a DV number, written through
    // the table into the bill database `name`.
    void WriteBills(const std::string& name, int count) {
        TStdDbPtr db = Open(name);
        const auto tables = MakeTablesOf(db->Interface());
        TStdTBPtr bills(TTbLV::Create(db->Interface()));
        for (int32_t id = 1; id <= count; ++id) {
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
    for (const char* name : names) ASSERT_NO_FATAL_FAILURE(WriteBills(name, kBills));
    DK_SetDbVersionNumber(kCurrentDbVersion);
    const std::vector<R> written = Rows("ALONE", kBills);
    ASSERT_EQ(written, Rows("REBUILT", kBills));
    ASSERT_EQ(written[0].DvNr.Str(), "DV1");

    ASSERT_EQ(Open("REBUILT")->RebuildDB(), 0);
    EXPECT_EQ(HeaderVersion("REBUILT"), 808);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string before = Bytes(DataFile(name, dfLV));
        TStdDbPtr db = Open(name);
        const auto tables = MakeTablesOf(db->Interface());
        ASSERT_EQ(db->CheckDB(), 0);
        db->DbClose(true);
        EXPECT_EQ(HeaderVersion(name), kCurrentDbVersion);
        // The data file it converted stays beside the new one.
        EXPECT_EQ(Bytes(DataFile(name, dfLV) + ".unconverted-1"), before);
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

// Bill header rows of the current version behind a header whose version lost one byte (812 became
// 556): the check converts nothing, as the records show version 812, and says so with both versions
// and a status that is not 0; a rebuild writes the records' version into the header, and the next
// check finds the database current. Every row reads as it was written throughout.
TEST_F(OlderVersionOnFiles, AHeaderVersionTheRecordsDoNotShowConvertsNothing) {
    constexpr int kBills = 5;
    ASSERT_NO_FATAL_FAILURE(WriteBills("LOWERED", kBills));
    const std::vector<R> written = Rows("LOWERED", kBills);
    ASSERT_EQ(written[0].DvNr.Str(), "DV1");
    {
        std::fstream data(DataFile("LOWERED", dfLV), std::ios::binary | std::ios::in | std::ios::out);
        data.seekp(datafile::kVersionOffset + 1);
        data.put('\x02');
    }
    ASSERT_EQ(HeaderVersion("LOWERED"), 556);
    const std::string lowered = Bytes(DataFile("LOWERED", dfLV));
    const auto run = [&](bool check, int expected, const char* says) {
        TStdDbPtr db = Open("LOWERED");
        const auto tables = MakeTablesOf(db->Interface());
        EXPECT_EQ(check ? db->CheckDB() : db->RebuildDB(), expected);
        const auto& notes = db->MaintenanceReport().Notes;
        if (*says) {
            EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const std::string& n) { return n.find(says) != n.npos; }))
                << says;
        }
        EXPECT_FALSE(db->MaintenanceReport().Converted);
        db->DbClose(true);
    };

    run(true, DK_WRONG_DB_VERSION, "the header holds version 556, but the records are of version 812");
    EXPECT_EQ(Bytes(DataFile("LOWERED", dfLV)), lowered);
    EXPECT_EQ(Rows("LOWERED", kBills), written);
    run(false, 0, "the new header holds version 812");
    EXPECT_EQ(HeaderVersion("LOWERED"), kCurrentDbVersion);
    run(true, 0, "");
    EXPECT_EQ(Rows("LOWERED", kBills), written);
    EXPECT_FALSE(std::filesystem::exists(DataFile("LOWERED", dfLV) + ".unconverted-1"));
}

}  // namespace
