/*
 * Implements the single-row info table and the record object that reads and writes that row. Both
 * sides reach the fields by casting a raw buffer to t_DbInfo, so a buffer must hold at least
 * kInfoRecordSize bytes. The table fills a new row, answers with a constant key and restamps the
 * version on conversion, while the record object guards its accessors against a missing buffer.
 */
#include "dbaccess/tb_Info.h"

#include "foundation/KeyTexts.h"
#include "platform/date_time.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace {
// Version has to stay the first field after the header, because IsEqual starts comparing at this
// offset.
constexpr size_t kHeaderSize = offsetof(t_DbInfo, Version);
t_DbInfo& Info(void* record) { return *static_cast<t_DbInfo*>(record); }
}  // namespace

void TTbInfo::InitRecord(void* record) {
    // Zeroing comes first, since it would wipe the version and date set below.
    std::memset(record, 0, kInfoRecordSize);
    Info(record).Version = kCurrentDbVersion;
    Info(record).CreateDate = Now();
}

bool TTbInfo::SetKeyString(void* record, char index, const std::string&) {
    if (!GetDbRecord()) return false;
    CopyToCurrent(record);
    if (!HasRecordBit(index) && index == '0') {
        const int32_t pos = GetLastRecPos();
        // Overwrites the first four bytes of the current record, so it must follow CopyToCurrent.
        std::memcpy(GetDbRecord(), &pos, sizeof pos);
    }
    return true;
}

std::string TTbInfo::GetKeyString(char index) { return IndexLetter(index) == '1' ? kInfoKey : std::string(); }

// The 4 is the length of "INFO" and must match what GetKeyString returns.
int TTbInfo::GetLenIndex(char index) { return IndexLetter(index) == '1' ? 4 : 0; }

bool TTbInfo::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    if (!TStdTB::ConvertRecord(version, oldRecord, newRecord)) return false;
    // Runs after the base conversion so that its result cannot replace the new version; without a
    // database the converted value stays.
    if (IStdDB* db = Db()) Info(newRecord.GetHeader()).Version = db->GetDBVersion();
    return true;
}

void TTbInfo::DoValidateRecord(IDataCheck&, const std::shared_ptr<INimRecord>& record,
                               const std::shared_ptr<INimRecord>&) {
    (void)std::dynamic_pointer_cast<INimInfoRecord>(record);
}

// ---- TNimInfoRecord ----

const TNimRecordClass TNimInfoRecord::kClass{
    "TNimInfoRecord", [] { return std::shared_ptr<INimRecord>(NewNimRecord<TNimInfoRecord>()); },
    [](void* buffer, int32_t size) { return std::shared_ptr<INimRecord>(NewNimRecord<TNimInfoRecord>(buffer, size)); }};

int32_t TNimInfoRecord::GetVersion() { return GetRecordPointer() ? Info(GetRecordPointer()).Version : 0; }
void TNimInfoRecord::SetVersion(int32_t value) {
    if (GetRecordPointer()) Info(GetRecordPointer()).Version = value;
}
TDateTime TNimInfoRecord::GetCreateDate() { return GetRecordPointer() ? Info(GetRecordPointer()).CreateDate : 0; }
void TNimInfoRecord::SetCreateDate(TDateTime value) {
    if (GetRecordPointer()) Info(GetRecordPointer()).CreateDate = value;
}

bool TNimInfoRecord::IsEqual(const void* p1) {
    const void* own = GetRecordPointer();
    if (!own || !p1) return false;
    return std::memcmp(static_cast<const uint8_t*>(own) + kHeaderSize, static_cast<const uint8_t*>(p1) + kHeaderSize,
                       kInfoRecordSize - kHeaderSize) == 0;
}

void TNimInfoRecord::Assign(const std::shared_ptr<INimRecord>& value) {
    auto other = std::dynamic_pointer_cast<INimInfoRecord>(value);
    if (!GetRecordPointer() || !other || !other->GetRecordByRef()) return;
    // Copies the header too, although IsEqual ignores it; memmove tolerates assigning a record to
    // itself.
    std::memmove(GetRecordPointer(), other->GetRecordByRef(), kInfoRecordSize);
}
