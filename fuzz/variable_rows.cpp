// Variable-length rows with damaged lengths: rows of the tables with a length and a block are
// written to a fresh database of a kind that holds them, then bytes of the data file are damaged
// (a record's length, a block's stored length, any byte) and every row is read by key and by
// walk, rewritten with a shorter block, passed through the currency pass and converted by the
// check. Damage is answered by an error or a cut row; no buffer grows with a damaged length and
// nothing is read beyond a record or a caller's block.
//
// Input: the kind (1 byte: texts, building elements or formulas), flags (1 byte: bit 0 writes the
// rows at an older data version, which the check converts), the number of rows (1 byte, at most
// kMaxRows), each row as its table (1 byte, among the kind's variable-length tables) and its block
// length (2 bytes, its bytes from the input, repeated); then damages to the end, each the row
// (1 byte), an offset into its record (2 bytes) and 4 bytes written there.

#include "fuzz/tables_environment.h"
#include "host/TableClasses.h"
#include "tables/SpecTable.h"
#include "tables/TableRegistry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kMaxRows = 12;
constexpr size_t kMaxBlock = 20000;
constexpr TNimDBFileTyp kKinds[] = {dfTexte, dfTolvy, dfAnsatz};

std::vector<const TTableClassInfo*> ClassesOf(TNimDBFileTyp kind) {
    std::vector<const TTableClassInfo*> classes;
    ForEachTableClass([&](const TTableClassInfo& info) {
        if (info.Spec && info.Spec->VarTail && info.Spec->DbKind == kind) classes.push_back(TableClassByName(info.Spec->ClassName));
    });
    return classes;
}

// The key of index '1' naming row `n`.
std::string RowKey(const TTableSpec& spec, int n) {
    std::vector<uint8_t> record(static_cast<size_t>(spec.RecordSize), 0);
    for (const TKeyPart& p : spec.Indexes.front().Parts) {
        if (p.Code == TKeyCode::Int) std::memcpy(record.data() + p.Offset, &n, 4);
        if (p.Code == TKeyCode::SmallInt || p.Code == TKeyCode::Word) {
            const auto v = static_cast<int16_t>(n);
            std::memcpy(record.data() + p.Offset, &v, 2);
        }
        if (p.Code == TKeyCode::Char || p.Code == TKeyCode::CharZero) record[p.Offset] = 'T';
    }
    return TSpecTable::KeyOf(record.data(), spec.Indexes.front().Parts);
}

struct Row {
    const TTableClassInfo* info;
    int n;
    int32_t pos;
    std::string block;
};

void Exercise(TStdDb& db, std::vector<Row>& rows) {
    for (Row& row : rows) {
        const TTableSpec& spec = *row.info->Spec;
        TStdTBPtr table = row.info->Make(db.Interface(), spec.DbRecLen, spec.RecordSize);
        std::vector<uint8_t> record(static_cast<size_t>(spec.RecordSize), 0);
        table->InitRec(record.data());
        if (table->GetRec(record.data(), '1', RowKey(spec, row.n)) == 0) {
            TouchAll(VarBlock(spec, record.data()));
            // The row again with the first half of its block.
            const std::string half(VarBlock(spec, record.data()).substr(0, VarBlock(spec, record.data()).size() / 2));
            SetVarBlock(spec, record.data(), half);
            table->UpDateRec(record.data(), '1', RowKey(spec, row.n));
        }
        std::string filter;
        for (std::string key = table->GetFirstKey(record.data(), '1', '1', filter, true); !key.empty();
             key = table->GetNextKey(record.data(), '1', '1', filter, true))
            TouchAll(VarBlock(spec, record.data()));
        table->FreeRecord(record.data());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tables_fuzz;
    Setup();
    TFuzzInput input(data, size);
    const TNimDBFileTyp kind = kKinds[input.Byte() % std::size(kKinds)];
    const bool older = input.Byte() & 1;
    const std::vector<const TTableClassInfo*> classes = ClassesOf(kind);
    if (classes.empty()) return 0;
    const char letter = CoNimDBType::Create(kind)->GetKey();
    TStdDbPtr db = FreshDatabase(letter, "rows");
    if (!db) return 0;
    std::vector<Row> rows;
    try {
        const auto tables = MakeTablesOf(db->Interface());
        const int count = std::min<int>(input.Byte(), kMaxRows);
        if (older) DK_SetDbVersionNumber(808);
        for (int i = 0; i < count; ++i) {
            const TTableClassInfo* info = classes[input.Byte() % classes.size()];
            const size_t length = std::min<size_t>(input.Word(), kMaxBlock);
            const std::string_view seed = input.Take(16);
            std::string block(length, 'x');
            for (size_t k = 0; k < length && !seed.empty(); ++k) block[k] = seed[k % seed.size()];
            const TTableSpec& spec = *info->Spec;
            TStdTBPtr table = info->Make(db->Interface(), spec.DbRecLen, spec.RecordSize);
            std::vector<uint8_t> record(static_cast<size_t>(spec.RecordSize), 0);
            table->InitRec(record.data());
            TSpecTable::FieldsFromKey(record.data(), spec.Indexes.front().Parts, RowKey(spec, i + 1));
            SetVarBlock(spec, record.data(), block);
            // The write may raise: the record's block goes in every case.
            struct FreeOnExit {
                TStdTB& table;
                void* record;
                ~FreeOnExit() { table.FreeRecord(record); }
            } freeRecord{*table, record.data()};
            table->UpDateRec(record.data(), static_cast<char>('1' | 0x80), "");
            if (table->GetLastError() == 0) rows.push_back({info, i + 1, table->GetLastRecPos(), block});
        }
        DK_SetDbVersionNumber(kCurrentDbVersion);
        db->DbClose(true);
        // The damages, written into the closed data file.
        const std::string file = db->GetDbPath() + "FUZZ.Y" + letter + "0";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        while (fd >= 0 && !rows.empty() && input.Rest().size() >= 7) {
            const Row& row = rows[input.Byte() % rows.size()];
            const uint16_t offset = input.Word();
            const std::string_view bytes = input.Take(4);
            const int64_t at = int64_t{row.pos} + offset % (row.info->Spec->VarTail->FixedLength + row.block.size() + 1);
            if (::pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) break;
        }
        if (fd >= 0) ::close(fd);
        Exercise(*db, rows);
        db->WaeCheckDB();
        db->CheckDB();
        Exercise(*db, rows);
    } catch (const Exception&) {
    } catch (const FatalState&) {
    }
    DK_SetDbVersionNumber(kCurrentDbVersion);
    db.reset();
    CloseAll();
    return 0;
}
