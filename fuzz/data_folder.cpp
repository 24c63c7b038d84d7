// A data folder's files with the write mark set: the input is the data and key file of a database
// of a kind of the data model; a data file of the current format is marked as left by a write cut
// off, so that its open repairs it. Then every table of the kind is walked and the database is
// checked (converted when older). Damage is answered by an error; nothing touches memory it does
// not own.
//
// Input: the kind's letter (1 byte), the length of the data file (2 bytes), the data file, the key
// file (the rest; none when empty).

#include "dbaccess/std_tb.h"
#include "dbkernel/DataFileFormat.h"
#include "fuzz/tables_environment.h"
#include "host/TableClasses.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tables_fuzz;
    Setup();
    TFuzzInput input(data, size);
    const char letter = static_cast<char>(input.Byte());
    const uint16_t dataLen = input.Word();
    std::string dataFile(input.Take(dataLen));
    const std::string_view keyFile = input.Rest();
    TStdDbPtr db = FreshDatabase(letter, "folder");
    if (!db) return 0;
    if (dataFile.size() > static_cast<size_t>(datafile::kWriteMarkOffset) &&
        datafile::DetectFormat(reinterpret_cast<const uint8_t*>(dataFile.data()), dataFile.size()) == datafile::kFormatCurrent)
        dataFile[datafile::kWriteMarkOffset] = static_cast<char>(datafile::kWriteMarkSet);
    const std::string base = std::string("folder/FUZZ.Y") + letter;
    WriteFuzzFile(base + "0", dataFile);
    if (!keyFile.empty()) WriteFuzzFile(base + "1", keyFile);
    try {
        const auto tables = MakeTablesOf(db->Interface());
        if (db->DbOpen(nullptr)) {
            for (const TStdTBPtr& table : tables) {
                std::vector<uint8_t> record(static_cast<size_t>(std::max(table->GetTbStaticRecLen(), 1)), 0);
                table->InitRec(record.data());
                std::string filter;
                int steps = 0;
                for (std::string key = table->GetFirstKey(record.data(), '1', '1', filter, true); !key.empty() && steps < 5000;
                     key = table->GetNextKey(record.data(), '1', '1', filter, true), ++steps) {
                }
                table->FreeRecord(record.data());
            }
        }
        db->CheckDB();
    } catch (const Exception&) {
    } catch (const FatalState&) {
    }
    db.reset();
    CloseAll();
    return 0;
}
