/*
 * Gives the value mapper three hooks: one opens a mapping table in a data folder, the other two
 * read a single row from a shared table. The opened table is an adapter that asks its wrapper for
 * the real table on each call and answers with zero, an empty key or no action when there is none.
 * The shared reads go through a buffer sized by the table, so the caller's struct is changed only
 * when a row is found.
 */
#include "tables/ValueMapperTables.h"

#include "config/c_ValueMapper.h"
#include "dbaccess/IStdTB.h"
#include "dbaccess/TableWalk.h"
#include "dbaccess/c_StdTbWrapperImpl.h"
#include "dbaccess/std_tb.h"
#include "tables/HostChoices.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The bytes a caller's record of `table` must have to take what the table copies into it.
size_t RecordBytes(IStdTB& table, size_t atLeast) {
    // Negative lengths are raised to 0 before the cast, since -1 as a size_t would become the
    // largest value and win the maximum. Lengths of -1 and 120 with atLeast 96 give 120.
    return std::max({static_cast<size_t>(std::max(table.GetTbRecLen(), 0)),
                     static_cast<size_t>(std::max(table.GetDbRecLen(), 0)), atLeast});
}

// A table of a data folder through a table wrapper; a table that cannot be reached reads as none.
class TWrappedMappingTable : public IMappingTable {
public:
    explicit TWrappedMappingTable(std::shared_ptr<TStdTbWrapper> wrapper) : FWrapper(std::move(wrapper)) {}

    int RecordSize() override {
        IStdTB* table = Table();
        return table ? static_cast<int>(RecordBytes(*table, 0)) : 0;
    }
    void InitRec(void* record) override {
        if (IStdTB* table = Table()) table->InitRec(record);
    }
    std::string GetFirstKey(void* record, char uniqueIndex, char filterIndex, std::string& filterKey,
                            bool toCaller) override {
        IStdTB* table = Table();
        return table ? table->GetFirstKey(record, uniqueIndex, filterIndex, filterKey, toCaller) : std::string();
    }
    // Judges the table's last error, so it must be asked before another call on the table replaces
    // it. An unreachable table answers false: it counts as empty, not as failed.
    bool ReadFailed() override {
        IStdTB* table = Table();
        return table && IsReadFailure(table->GetLastError());
    }

private:
    // Absorbs EStdTbWrapper alone; other exceptions pass through to the mapper.
    IStdTB* Table() {
        try {
            return FWrapper->Table();
        } catch (const EStdTbWrapper&) {
            return nullptr;
        }
    }

    std::shared_ptr<TStdTbWrapper> FWrapper;
};

std::shared_ptr<IMappingTable> OpenMappingTable(const std::string& path, TMappingDatabase database, char letter) {
    const std::shared_ptr<IStdDB>& templateDb = database == TMappingDatabase::Bm ? gDbBm : gDbTexte;
    if (!templateDb) return nullptr;
    // The cast yields null both for a null result and for another implementation, and either way
    // the mapper gets no table.
    auto wrapper = std::dynamic_pointer_cast<TStdTbWrapper>(CoStdTbWrapper::Create(path, templateDb.get(), letter));
    return wrapper ? std::make_shared<TWrappedMappingTable>(std::move(wrapper)) : nullptr;
}

// The row of a shared table whose index-'1' key `row` holds.
template <class Row>
TMappingRead ReadSharedRow(IStdTB* table, Row& row) {
    if (!table) return TMappingRead::None;
    // The table may copy more bytes than Row has, so reading straight into `row` could run past
    // its end. The leading bytes carry the key fields in and the found row out.
    std::vector<uint8_t> record(RecordBytes(*table, sizeof row));
    std::memcpy(record.data(), &row, sizeof row);
    switch (ReadByKey(*table, record.data(), '1' | kIndexWithRecord, "")) {
        case TReadAnswer::Found:
            std::memcpy(&row, record.data(), sizeof row);
            return TMappingRead::Found;
        case TReadAnswer::None:
            return TMappingRead::None;
        case TReadAnswer::Failed:
            break;
    }
    return TMappingRead::Failed;
}

}  // namespace

void InstallValueMapperTables() {
    SetValueMapperTables({.OpenTable = OpenMappingTable,
                          .ReadCtlgDefinition = [](TCtlgDefinition& row) { return ReadSharedRow(gTbCtlgDefinition, row); },
                          .ReadShortText = [](TShortText& row) { return ReadSharedRow(gTbShortText, row); }});
}
