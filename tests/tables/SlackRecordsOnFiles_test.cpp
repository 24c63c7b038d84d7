// Every table class of fixed-length records, from the class list, on real files: a row whose insert
// takes a free block 1 to 3 bytes longer than its record keeps that rest inside its record, as the
// kernel stores it. Such a row is whole to every reader: a read by its key, the check (current, the
// data file unchanged), the rebuild and the repair at open without a key file keep it, and leave no
// old data file beside the new one. Each step works on a new database object, as a new process
// would.

#include "ClassListRows.h"
#include "DataModelOnFiles.h"

#include "dbaccess/DbFileReplace.h"
#include "dbkernel/DbRecords.h"
#include "host/TableClasses.h"
#include "tables/SpecTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A live record behind the freed block, so that its delete leaves a free block, not a shorter file.
constexpr int32_t kTailRecord = static_cast<int32_t>(sizeof(TDbRecordHeader)) + 16;

const TIndexSpec* IndexOne(const TTableSpec& spec) {
    for (const TIndexSpec& i : spec.Indexes)
        if (i.Letter == '1') return &i;
    return nullptr;
}

std::vector<const TTableClassListEntry*> FixedLengthTables() {
    std::vector<const TTableClassListEntry*> tables;
    for (const TTableClassListEntry& entry : TableClassList())
        if (!entry.Info.Spec->VarTail && IndexOne(*entry.Info.Spec)) tables.push_back(&entry);
    return tables;
}

std::string ReadBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class SlackRecordsOnFiles : public ClassListOnFiles {
protected:
    void SetUp() override {
        ClassListOnFiles::SetUp();
        if (Spec().DbKind != dfNONE) return;
        // The repair at open finds the tables of a record's letter in the registry.
        const TTableClassInfo& info = GetParam()->Info;
        Host.RegisterInfoTable(kBmLetter);
        Host.tables.Registry->Register({kBmLetter, Spec().TableLetter, Spec().RecordSize, info.Class, Spec().ViewGuid,
                                        info.Make, info.MakeRecord, info.HoldsRecord});
    }
    TStdDbPtr MakeDb(const std::string& name) { return OpenOfClass(name); }
    std::string DataFilePath(const std::string& name) const { return DataFileOfClass(name); }
    static std::string KeyFilePath(const std::string& data) { return data.substr(0, data.size() - 1) + "1"; }

    // On a new database object with the table's objects in its slots: `step` with the table, then
    // the database closed; whether the database opened.
    bool Step(const std::string& name, const std::function<void(TStdDb& db, TStdTB& table)>& step) {
        TStdDbPtr db = MakeDb(name);
        bool opened = false;
        {
            const std::vector<TStdTBPtr> slots = MakeTablesOf(db->Interface());
            TStdTBPtr table = GetParam()->Info.Make(db->Interface(), db->GetDbRecLen(), Spec().RecordSize);
            opened = db->DbOpen(table.get());
            if (opened) step(*db, *table);
        }
        db->DbClose(true);
        return opened;
    }

    // The check or the rebuild of the database, on a new database object as the maintenance
    // program runs it.
    int Maintain(const std::string& name, int (TStdDb::*run)()) {
        TStdDbPtr db = MakeDb(name);
        const std::vector<TStdTBPtr> slots = MakeTablesOf(db->Interface());
        TStdTBPtr table = GetParam()->Info.Make(db->Interface(), db->GetDbRecLen(), Spec().RecordSize);
        return ((*db).*run)();
    }

    // Whether the row the table handed out `key` for reads back by it as `stored` (its key as its
    // fields give it), on a new database object.
    bool Reads(const std::string& name, const std::string& key, const std::string& stored) {
        bool read = false;
        Step(name, [&](TStdDb&, TStdTB& table) {
            std::vector<uint8_t> row(RecordBytes, 0);
            table.InitRec(row.data());
            read = table.GetRec(row.data(), '1', key) == 0 && TSpecTable::KeyOf(row.data(), IndexOne(Spec())->Parts) == stored;
            table.FreeRecord(row.data());
        });
        return read;
    }
};

TEST_P(SlackRecordsOnFiles, ARowThatKeptTheRestOfItsBlockIsWholeToEveryReader) {
    for (int rest = 1; rest <= DK_MAX_SLACK; ++rest) {
        SCOPED_TRACE("rest " + std::to_string(rest));
        const std::string name = "SLACK" + std::to_string(rest);
        const std::string data = DataFilePath(name);
        std::string key, stored;
        int32_t block = 0, blockLength = 0;
        ASSERT_TRUE(Step(name, [&](TStdDb& db, TStdTB& table) {
            const int handle = db.GetDbHandle();
            const int32_t length = table.GetTbRecLen();
            // A block of length + rest bytes between live records, freed: the row's insert takes it.
            std::vector<uint8_t> freed(static_cast<size_t>(length + rest), 0), tail(kTailRecord, 0);
            int32_t size = length + rest, tailAt = 0;
            std::memcpy(freed.data(), &size, sizeof size);
            freed[4] = static_cast<uint8_t>(table.GetTbTyp());
            ASSERT_EQ(iDK_RecordInsert(handle, freed.data(), size, block, true, size), 0);
            std::memcpy(tail.data(), &kTailRecord, sizeof kTailRecord);
            tail[4] = freed[4];
            ASSERT_EQ(iDK_RecordInsert(handle, tail.data(), kTailRecord, tailAt, true, kTailRecord), 0);
            TDbRecordHeader header;
            std::memcpy(static_cast<void*>(&header), freed.data(), sizeof header);
            ASSERT_EQ(iDK_RecordDelete(handle, header, block), 0);

            std::vector<uint8_t> row(RecordBytes, 0);
            table.InitRec(row.data());
            SetKeyFields(Spec(), row.data());
            key = table.UpDateRec(row.data(), '1', TSpecTable::KeyOf(row.data(), IndexOne(Spec())->Parts));
            stored = TSpecTable::KeyOf(row.data(), IndexOne(Spec())->Parts);
            EXPECT_EQ(table.GetLastError(), 0);
            EXPECT_FALSE(key.empty());
            EXPECT_EQ(table.GetLastRecPos(), block);
            table.FreeRecord(row.data());

            std::memcpy(static_cast<void*>(&header), tail.data(), sizeof header);
            ASSERT_EQ(iDK_RecordDelete(handle, header, tailAt), 0);
            blockLength = length + rest;
        }));
        ASSERT_FALSE(HasFatalFailure());
        const std::string dataBytes = ReadBytes(data), keyBytes = ReadBytes(KeyFilePath(data));
        int32_t lengthField = 0;
        ASSERT_GE(dataBytes.size(), static_cast<size_t>(block) + sizeof lengthField);
        std::memcpy(&lengthField, dataBytes.data() + block, sizeof lengthField);
        ASSERT_EQ(lengthField, blockLength) << "the row keeps the rest of its block";
        EXPECT_TRUE(Reads(name, key, stored));

        // The check calls the database current and changes nothing.
        EXPECT_EQ(Maintain(name, &TStdDb::CheckDB), 0);
        EXPECT_EQ(ReadBytes(data), dataBytes);

        // The rebuild, and an open whose key file is gone, keep the row and no old data file.
        for (const bool rebuild : {true, false}) {
            SCOPED_TRACE(rebuild ? "rebuild" : "open without a key file");
            WriteBytes(data, dataBytes);
            WriteBytes(KeyFilePath(data), keyBytes);
            if (rebuild) EXPECT_EQ(Maintain(name, &TStdDb::RebuildDB), 0);
            else fs::remove(KeyFilePath(data));
            EXPECT_TRUE(Reads(name, key, stored));
            EXPECT_FALSE(fs::exists(data + kKeptOldSuffix + "1"));
            EXPECT_EQ(Maintain(name, &TStdDb::CheckDB), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, SlackRecordsOnFiles, ::testing::ValuesIn(FixedLengthTables()), ClassNameOf);

}  // namespace
