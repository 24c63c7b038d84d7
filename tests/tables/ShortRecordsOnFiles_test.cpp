// Stored records shorter than their table's rows can be, on real files: a rebuild, and the repair
// of an open, make no row of one that lacks a field of its index '1' key or, for a table of
// variable-length records, a byte of its fixed part; they leave it out and keep the old data file
// beside the new one (the rebuild names its position and length and answers not 0). A record that
// holds those is a short row and is taken over.

#include "DataModelOnFiles.h"

#include "dbaccess/DbFileReplace.h"
#include "dbkernel/DbRecords.h"
#include "dbkernel/DbStatus.h"
#include "foundation/KeyTexts.h"
#include "tables/boq/tb_Lv.h"
#include "tables/boq/tb_Textzeile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class ShortRecordsOnFiles : public DataModelOnFiles {};

TEST_F(ShortRecordsOnFiles, ARebuildMakesNoRowOfARecordThatLacksItsKeyFieldsOrFixedPart) {
    struct Cut {
        const char* what;
        TNimDBFileTyp kind;
        TStdTB* (*make)(const std::shared_ptr<IStdDB>& db);
        int length;  // stored bytes of the record
        bool row;    // a row of it after the rebuild
    };
    const auto bills = [](const std::shared_ptr<IStdDB>& db) -> TStdTB* { return TTbLV::Create(db); };
    const auto lines = [](const std::shared_ptr<IStdDB>& db) -> TStdTB* { return TTbTextzeile::Create(db); };
    // A bill's id lies in bytes 48..51; a text line's key ends at byte 56, its fixed part at 60.
    const Cut cuts[] = {
        {"a bill of its length and letter", dfLV, bills, 5, false},
        {"a bill of its record header", dfLV, bills, 48, false},
        {"a bill that ends inside its id", dfLV, bills, 51, false},
        {"a bill that ends behind its id", dfLV, bills, 52, true},
        {"a text line that ends inside its key", dfTexte, lines, 55, false},
        {"a text line that ends inside its fixed part", dfTexte, lines, 59, false},
        {"a text line of its fixed part, without text", dfTexte, lines, 60, true},
    };
    int n = 0;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        const std::string name = "CUT" + std::to_string(++n);
        int32_t at = 0;
        char letter = 0;
        {
            TStdDbPtr db = Open(name, cut.kind);
            const auto tables = MakeTablesOf(db->Interface());
            TStdTBPtr table(cut.make(db->Interface()));
            letter = table->GetTbTyp();
            ASSERT_TRUE(db->DbOpen(table.get()));
            // The table's new record with 7 in its first key field (a bill's id, a text line's owner).
            std::vector<uint8_t> record(static_cast<size_t>(table->GetTbStaticRecLen()) + 64, 0);
            table->InitRec(record.data());
            const int32_t id = 7;
            std::memcpy(&record[48], &id, sizeof id);
            std::memcpy(&record[0], &cut.length, sizeof cut.length);
            ASSERT_EQ(iDK_RecordInsert(db->GetDbHandle(), record.data(), cut.length, at, true, cut.length), 0);
            table->FreeRecord(record.data());
            ASSERT_EQ(db->DbClose(true), 0);
        }
        const std::string data = DataFile(name, cut.kind);
        {
            TStdDbPtr db = Open(name, cut.kind);
            const auto tables = MakeTablesOf(db->Interface());
            EXPECT_EQ(db->RebuildDB(), cut.row ? 0 : DK_DAMAGED);
            const auto& notes = db->MaintenanceReport().Notes;
            const std::string named = "1 record at position " + std::to_string(at) + " (" + std::to_string(cut.length) +
                                      " bytes) is shorter than its table's records can be and is left out";
            EXPECT_EQ(std::find(notes.begin(), notes.end(), named) != notes.end(), !cut.row) << named;
            EXPECT_EQ(std::filesystem::exists(data + kKeptOldSuffix + "1"), !cut.row);
        }
        TStdDbPtr db = Open(name, cut.kind);
        const auto tables = MakeTablesOf(db->Interface());
        ASSERT_TRUE(db->DbOpen(nullptr));
        int32_t count = -1;
        const char prefix[] = {letter, '1'};
        ASSERT_EQ(iDK_MatchesCount(db->GetDbHandle(), prefix, 2, false, count), 0);
        EXPECT_EQ(count, cut.row ? 1 : 0);
        db->DbClose(true);
    }
}

// The same record of 5 bytes beside a bill, and the key file gone: the open that writes the key file
// anew from the data file makes no row of it either, and keeps the old data file beside the new one.
TEST_F(ShortRecordsOnFiles, TheRepairAtOpenMakesNoRowOfIt) {
    const std::string data = DataFile("REPAIRED", dfLV);
    {
        TStdDbPtr db = Open("REPAIRED", dfLV);
        const auto tables = MakeTablesOf(db->Interface());
        TStdTBPtr bills(TTbLV::Create(db->Interface()));
        t_Lv_DB_VERSION_3100 r;
        bills->InitRec(&r);
        r.FId = 1;
        bills->UpDateRec(&r, '1', IntToKey(11, 1));
        ASSERT_EQ(bills->GetLastError(), 0);
        char record[5] = {5, 0, 0, 0, 'A'};
        int32_t at = 0;
        ASSERT_EQ(iDK_RecordInsert(db->GetDbHandle(), record, 5, at, true, 5), 0);
        ASSERT_EQ(db->DbClose(true), 0);
    }
    const std::string before = [&] {
        std::ifstream in(data, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    std::filesystem::remove(data.substr(0, data.size() - 1) + "1");

    TStdDbPtr db = Open("REPAIRED", dfLV);
    const auto tables = MakeTablesOf(db->Interface());
    ASSERT_TRUE(db->DbOpen(nullptr));
    int32_t count = -1;
    ASSERT_EQ(iDK_MatchesCount(db->GetDbHandle(), "A1", 2, false, count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(db->RecordCount(db->GetDbHandle()), 2);  // the bill and the info row
    // The open's report says what its repair left out and where the old data file is.
    std::string notes;
    for (const std::string& note : db->MaintenanceReport().Notes) notes += note + "\n";
    EXPECT_NE(notes.find("(5 bytes) is shorter than its table's records can be"), std::string::npos) << notes;
    EXPECT_NE(notes.find(std::string(kKeptOldSuffix) + "1"), std::string::npos) << notes;
    db->DbClose(true);
    std::ifstream kept(data + kKeptOldSuffix + "1", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), before);
}

}  // namespace
