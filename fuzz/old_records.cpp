// Old records of every registered table class through the conversion: the input names a table by
// its database kind and table letter and gives a stored record of some data version and header
// format; the record is handed to the table as a walk over the data file hands it, into a buffer
// that holds a row converted before it; the table's conversion turns it into a current record or
// refuses it (False or an exception), never touches memory beyond its buffers, and writes nothing
// of the row before.
//
// Input: the kind's letter, the table letter, the stored data version (2 bytes), the header format
// (1 byte: even 4343, the 5-byte header; odd 4345, the 48-byte one), the record (the rest).

#include "dbaccess/ITableClassRegistry.h"
#include "dbaccess/IRegisterTableProviderItem.h"
#include "dbaccess/std_tb.h"
#include "foundation/YGlobals.h"
#include "fuzz/tables_environment.h"
#include "platform/exception.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>

namespace {

// Every byte of the row converted before the input's record: the table's buffer, grown to the
// length the record claims (at most kLongestRowBefore), is filled with it.
constexpr uint8_t kRowBefore = 0xA7;
constexpr int kLongestRowBefore = 1 << 16;

// Whether `bytes` hold `n` bytes of the row before in a row.
bool HoldsRowBefore(std::string_view bytes, size_t n) {
    size_t run = 0;
    for (const char c : bytes)
        if ((run = static_cast<uint8_t>(c) == kRowBefore ? run + 1 : 0) >= n) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tables_fuzz;
    Setup();
    TFuzzInput input(data, size);
    const char kind = static_cast<char>(input.Byte());
    const char letter = static_cast<char>(input.Byte());
    const int version = input.Word();
    const int headerFormat = input.Byte() % 2 ? 4345 : 4343;
    const std::string_view record = input.Rest();
    if (record.empty()) return 0;  // a walk hands no empty record
    auto item = TableClassRegistry ? TableClassRegistry->FindByTableLetter(kind, letter) : nullptr;
    if (!item) return 0;
    // One database object per kind: the conversion asks it for its version and path.
    static std::map<char, TStdDbPtr> databases;
    TStdDbPtr& db = databases[kind];
    if (!db) db = FreshDatabase(kind, std::string("old-") + kind);
    if (!db) return 0;
    TStdTBPtr table = item->CreateTable(db->Interface(), GetDatabaseType(kind).RecordLength, item->StaticRecordLength());
    if (!table) return 0;
    // The row before was as long as this record claims to be.
    int32_t claimed = 0;
    std::memcpy(&claimed, record.data(), std::min(record.size(), sizeof claimed));
    const int length = static_cast<int>(record.size());
    table->SetTbVarRecLen(std::max({length, std::min(claimed, kLongestRowBefore), table->GetTbVarRecLen()}));
    std::memset(table->GetDbRecord(), kRowBefore, table->CurrentBufferSize());
    table->LoadStoredRecord(record.data(), static_cast<int>(record.size()));
    TStdTB::BeginConversion();
    try {
        if (table->Convert(version, headerFormat)) {
            // The converted record as far as its length field says, within the buffer.
            int32_t converted = 0;
            std::memcpy(&converted, table->GetDbRecord(), sizeof converted);
            const size_t n = std::min<size_t>(static_cast<size_t>(std::max(converted, 0)), table->CurrentBufferSize());
            TouchAll(std::string_view(static_cast<const char*>(table->GetDbRecord()), n));
            // What a walk writes of it takes nothing of the row before (a record that holds such
            // bytes itself may pass them on).
            const size_t written =
                std::min<size_t>(static_cast<size_t>(std::max(table->GetTbRecLen(), 0)), table->CurrentBufferSize());
            if (!HoldsRowBefore(record, 1) &&
                HoldsRowBefore(std::string_view(static_cast<const char*>(table->GetDbRecord()), written), 4))
                std::abort();
        }
    } catch (const Exception&) {
        // a record the conversion refuses
    } catch (const FatalState&) {
    }
    TStdTB::EndConversion();
    return 0;
}
