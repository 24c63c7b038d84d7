// Old records of every registered table class through the conversion: the input names a table by
// its database kind and table letter and gives a stored record of some data version and header
// format; the table's conversion turns it into a current record or refuses it (False or an
// exception), and never touches memory beyond its buffers.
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
#include <cstring>
#include <exception>
#include <map>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tables_fuzz;
    Setup();
    TFuzzInput input(data, size);
    const char kind = static_cast<char>(input.Byte());
    const char letter = static_cast<char>(input.Byte());
    const int version = input.Word();
    const int headerFormat = input.Byte() % 2 ? 4345 : 4343;
    const std::string_view record = input.Rest();
    auto item = TableClassRegistry ? TableClassRegistry->FindByTableLetter(kind, letter) : nullptr;
    if (!item) return 0;
    // One database object per kind: the conversion asks it for its version and path.
    static std::map<char, TStdDbPtr> databases;
    TStdDbPtr& db = databases[kind];
    if (!db) db = FreshDatabase(kind, std::string("old-") + kind);
    if (!db) return 0;
    TStdTBPtr table = item->CreateTable(db->Interface(), GetDatabaseType(kind).RecordLength, item->StaticRecordLength());
    if (!table) return 0;
    const int length = static_cast<int>(std::max<size_t>(record.size(), 1));
    table->SetTbVarRecLen(std::max(length, table->GetTbVarRecLen()));
    std::memcpy(table->GetDbRecord(), record.data(), record.size());
    table->SetTbPhysRecLen(length);
    TStdTB::BeginConversion();
    try {
        if (table->Convert(version, headerFormat)) {
            // The converted record as far as its length field says, within the buffer.
            int32_t converted = 0;
            std::memcpy(&converted, table->GetDbRecord(), sizeof converted);
            const size_t n = std::min<size_t>(static_cast<size_t>(std::max(converted, 0)), table->CurrentBufferSize());
            TouchAll(std::string_view(static_cast<const char*>(table->GetDbRecord()), n));
        }
    } catch (const Exception&) {
        // a record the conversion refuses
    } catch (const FatalState&) {
    }
    TStdTB::EndConversion();
    return 0;
}
