// Variable-length rows on the real database of each kind that holds them (texts, building
// elements, formulas): the currency pass keeps every row and its block, an update to a shorter
// block compares each row by its own length, a damaged stored length sizes no buffer, a read that
// misses frees the caller's block, and a check converts a row whose stored block length claims
// more than the record holds to what it holds. A bill stored before 759 converts through the check.

#include "DataModelOnFiles.h"
#include "VarTailCases.h"

#include "dbkernel/DataFileFormat.h"
#include "foundation/KeyTexts.h"
#include "tables/boq/tb_LvBeschr.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

// The kinds of database that hold variable-length rows.
constexpr TNimDBFileTyp kVariableKinds[] = {dfTexte, dfTolvy, dfAnsatz};

class VarRowsOnFiles : public DataModelOnFiles {
protected:
    static std::vector<const TTableClassInfo*> ClassesOf(TNimDBFileTyp kind) {
        std::vector<const TTableClassInfo*> classes;
        for (const TTableClassInfo* info : VariableLengthClasses())
            if (info->Spec->DbKind == kind) classes.push_back(info);
        return classes;
    }
    static TStdTBPtr Make(const TTableClassInfo& info, TStdDb& db) {
        return info.Make(db.Interface(), info.Spec->DbRecLen, info.Spec->RecordSize);
    }
    // Writes row `n` of the table with `block`; its record position.
    static int32_t Put(TStdTB& table, const TTableSpec& spec, int n, const std::string& block) {
        std::vector<uint8_t> record(static_cast<size_t>(spec.RecordSize), 0);
        table.InitRec(record.data());
        TSpecTable::FieldsFromKey(record.data(), spec.Indexes.front().Parts, VarRowKey(spec, n));
        SetVarBlock(spec, record.data(), block);
        table.UpDateRec(record.data(), static_cast<char>('1' | 0x80), "");
        EXPECT_EQ(table.GetLastError(), 0) << spec.ClassName << " " << n;
        table.FreeRecord(record.data());
        return table.GetLastRecPos();
    }
    // The block of row `n`, or "(not read)".
    static std::string BlockOf(TStdTB& table, const TTableSpec& spec, int n) {
        std::vector<uint8_t> record(static_cast<size_t>(spec.RecordSize), 0);
        table.InitRec(record.data());
        const int rc = table.GetRec(record.data(), '1', VarRowKey(spec, n));
        std::string block = rc == 0 ? std::string(VarBlock(spec, record.data())) : "(not read)";
        table.FreeRecord(record.data());
        return block;
    }
    // The largest block below `wanted` a row of `spec` stores whole.
    static size_t Fitting(const TTableSpec& spec, size_t wanted) {
        if (spec.VarTail->Form != TVarTailForm::InlineText) return wanted;
        return std::min(wanted, static_cast<size_t>(spec.RecordSize - spec.VarTail->FixedLength - 1));
    }
    static void Patch(const std::string& file, int64_t at, const void* bytes, size_t n) {
        const int fd = ::open(file.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0) << file;
        EXPECT_EQ(::pwrite(fd, bytes, n, at), static_cast<ssize_t>(n));
        ::close(fd);
    }
};

TEST_F(VarRowsOnFiles, TheCurrencyPassKeepsEveryRowAndItsBlock) {
    for (TNimDBFileTyp kind : kVariableKinds) {
        SCOPED_TRACE(LetterOf(kind));
        // A database with its tables made and no rows, then one with rows in every table.
        TStdDbPtr empty = Open("EMPTY", kind);
        const auto emptyTables = MakeTablesOf(empty->Interface());
        ASSERT_TRUE(empty->DbOpen(nullptr));
        EXPECT_EQ(empty->WaeCheckDB(), 0);

        TStdDbPtr db = Open("ROWS", kind);
        const auto tables = MakeTablesOf(db->Interface());
        std::vector<std::pair<const TTableClassInfo*, TStdTBPtr>> filled;
        for (const TTableClassInfo* info : ClassesOf(kind)) {
            TStdTBPtr table = Make(*info, *db);
            Put(*table, *info->Spec, 1, "a block");
            Put(*table, *info->Spec, 2, std::string(Fitting(*info->Spec, 3000), 'L'));
            filled.emplace_back(info, std::move(table));
        }
        ASSERT_FALSE(filled.empty());
        EXPECT_EQ(db->WaeCheckDB(), 0);
        for (auto& [info, table] : filled) {
            EXPECT_EQ(BlockOf(*table, *info->Spec, 1), "a block") << info->Spec->ClassName;
            EXPECT_EQ(BlockOf(*table, *info->Spec, 2), std::string(Fitting(*info->Spec, 3000), 'L')) << info->Spec->ClassName;
        }
    }
}

TEST_F(VarRowsOnFiles, AnUpdateToAShorterOrLongerBlockIsWrittenAndReadBack) {
    for (TNimDBFileTyp kind : kVariableKinds) {
        TStdDbPtr db = Open("UPD", kind);
        for (const TTableClassInfo* info : ClassesOf(kind)) {
            const TTableSpec& spec = *info->Spec;
            TStdTBPtr table = Make(*info, *db);
            const std::string longer(Fitting(spec, 5000), 'x');
            for (const std::string& block : {longer, std::string("short"), std::string(), longer}) {
                Put(*table, spec, 1, block);
                EXPECT_EQ(BlockOf(*table, spec, 1), block) << spec.ClassName << " " << block.size();
            }
        }
    }
}

TEST_F(VarRowsOnFiles, ADamagedStoredLengthSizesNoBuffer) {
    for (TNimDBFileTyp kind : kVariableKinds) {
        const std::string name = "DMG";
        TStdDbPtr db = Open(name, kind);
        for (const TTableClassInfo* info : ClassesOf(kind)) {
            const TTableSpec& spec = *info->Spec;
            TStdTBPtr table = Make(*info, *db);
            const int32_t pos = Put(*table, spec, 7, "seven");
            ASSERT_EQ(db->DbClose(true), 0);
            // The block's length in the data file: far beyond any record of the table.
            const int32_t damaged = 4 * kMaxVarRecordLength;
            Patch(DataFile(name, kind), pos, &damaged, sizeof damaged);
            EXPECT_EQ(BlockOf(*table, spec, 7), "(not read)") << spec.ClassName;
            EXPECT_LE(table->CurrentBufferSize(), static_cast<uint32_t>(kMaxVarRecordLength)) << spec.ClassName;
            // Undamaged, the row reads again.
            const int32_t whole = spec.VarTail->FixedLength + 5 + (spec.VarTail->Form == TVarTailForm::InlineText ? 1 : 0);
            ASSERT_EQ(db->DbClose(true), 0);
            Patch(DataFile(name, kind), pos, &whole, sizeof whole);
            EXPECT_EQ(BlockOf(*table, spec, 7), "seven") << spec.ClassName;
        }
    }
}

TEST_F(VarRowsOnFiles, AReadThatMissesFreesTheCallersBlock) {
    // A read that finds a row hands the caller a block of its own; one that then misses frees it.
    // Many rounds of both leave the heap as it was (under the leak checker, the leak shows itself).
    constexpr int kRounds = 200;
    constexpr size_t kBlock = 100000;
    for (TNimDBFileTyp kind : kVariableKinds) {
        TStdDbPtr db = Open("MISS", kind);
        for (const TTableClassInfo* info : ClassesOf(kind)) {
            const TTableSpec& spec = *info->Spec;
            if (spec.VarTail->Form != TVarTailForm::Pointer) continue;
            TStdTBPtr table = Make(*info, *db);
            Put(*table, spec, 1, std::string(kBlock, 'b'));
            std::vector<uint8_t> record(static_cast<size_t>(spec.RecordSize), 0);
            table->InitRec(record.data());
            std::string filter;
            const size_t before = mallinfo2().uordblks;
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_EQ(table->GetRec(record.data(), '1', VarRowKey(spec, 1)), 0) << spec.ClassName;
                ASSERT_EQ(VarBlock(spec, record.data()).size(), kBlock);
                EXPECT_NE(table->GetRec(record.data(), '1', VarRowKey(spec, 2)), 0);
                EXPECT_TRUE(VarBlock(spec, record.data()).empty());
                ASSERT_EQ(table->GetRec(record.data(), '1', VarRowKey(spec, 1)), 0);
                // A walk that finds nothing under its filter as well.
                filter = VarRowKey(spec, 9);
                EXPECT_TRUE(table->GetFirstKey(record.data(), '1', '1', filter, true).empty());
            }
            const size_t after = mallinfo2().uordblks;
            table->FreeRecord(record.data());
            EXPECT_LT(after, before + 10 * kBlock) << spec.ClassName;
        }
    }
}

TEST_F(VarRowsOnFiles, TheCheckEndsABlockWhereItsRecordEnds) {
    for (TNimDBFileTyp kind : kVariableKinds) {
        const std::string name = "OLD";
        TStdDbPtr db = Open(name, kind);
        const auto tables = MakeTablesOf(db->Interface());
        // Rows written at a data version that the check converts; before each short row a long one,
        // whose bytes the buffer holds when the short row is converted.
        DK_SetDbVersionNumber(808);
        struct Damaged {
            const TTableClassInfo* info;
            int32_t pos;
        };
        std::vector<Damaged> damaged;
        for (const TTableClassInfo* info : ClassesOf(kind)) {
            if (info->Spec->VarTail->Form != TVarTailForm::Pointer) continue;
            TStdTBPtr table = Make(*info, *db);
            Put(*table, *info->Spec, 1, std::string(4000, 'A'));
            damaged.push_back({info, Put(*table, *info->Spec, 2, "short")});
        }
        DK_SetDbVersionNumber(kCurrentDbVersion);
        if (damaged.empty()) continue;
        ASSERT_EQ(db->DbClose(true), 0);
        // The stored length of each short row's block claims what the long row holds.
        const int32_t claimed = 4000;
        for (const Damaged& d : damaged) Patch(DataFile(name, kind), d.pos + d.info->Spec->VarTail->LengthAt, &claimed, 4);

        ASSERT_EQ(db->CheckDB(), 0);
        for (const Damaged& d : damaged) {
            TStdTBPtr table = Make(*d.info, *db);
            EXPECT_EQ(BlockOf(*table, *d.info->Spec, 2), "short") << d.info->Spec->ClassName;
            EXPECT_EQ(BlockOf(*table, *d.info->Spec, 1), std::string(4000, 'A')) << d.info->Spec->ClassName;
        }
    }
}

TEST_F(VarRowsOnFiles, ABillPositionStoredBefore759IsConvertedByTheCheck) {
    // A bill database of data version 758 in the format of its time: records with the 5-byte header.
    // The position's record of 347 bytes: its first five data bytes (5-9) are what the step to 759
    // drops; the id stands at 10, the description id at 14, the position number (string[20]) at 18.
    std::vector<uint8_t> position(347, 0);
    const int32_t length = 347, id = 4711, description = NoId;
    std::memcpy(position.data(), &length, 4);
    position[4] = 'E';
    std::memset(position.data() + 5, 0xEE, 5);
    std::memcpy(position.data() + 10, &id, 4);
    std::memcpy(position.data() + 14, &description, 4);
    const std::string oz = "01.0010";
    position[18] = static_cast<uint8_t>(oz.size());
    std::memcpy(position.data() + 19, oz.data(), oz.size());

    std::vector<uint8_t> file(datafile::kOldHeaderSize, 0);
    const std::string_view signature = datafile::SignatureOf(4343);
    std::memcpy(file.data(), signature.data(), signature.size());
    const int32_t versionRecord = datafile::kOldVersionRecLen, version = 758;
    const double created = 40000.5;
    std::memcpy(file.data() + datafile::kOldVersionRecLenOffset, &versionRecord, 4);
    file[datafile::kOldVersionRecTypOffset] = datafile::kOldVersionRecTyp;
    std::memcpy(file.data() + datafile::kOldVersionOffset, &version, 4);
    std::memcpy(file.data() + datafile::kOldCreateDateOffset, &created, 8);
    file.insert(file.end(), position.begin(), position.end());
    std::ofstream(DataFile("LV758", dfLV), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

    TStdDbPtr db = Open("LV758", dfLV);
    const auto tables = MakeTablesOf(db->Interface());
    ASSERT_EQ(db->CheckDB(), 0);
    TStdTBPtr positions(TTbLvBeschr::Create(db->Interface()));
    t_LvBeschr row;
    positions->InitRec(&row);
    ASSERT_EQ(positions->GetRec(&row, '1', IntToKey(11, id)), 0);
    EXPECT_EQ(row.LvBgBeschr.ID, id);
    EXPECT_EQ(row.LvBgBeschr.IDBeschr, description);
    EXPECT_EQ(row.LvBgBeschr.OZ.Str(), oz);
    EXPECT_EQ(iDK_GetDbVersion(db->GetDbHandle()), kCurrentDbVersion);
}

}  // namespace
