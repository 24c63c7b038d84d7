#pragma once
// The info table 'V' that every database file carries: one row under the constant key "INFO"
// holding the file's data version and its creation time. The database object makes it on itself
// and writes the row when it creates a file.

#include "dbaccess/INimInfoRecord.h"
#include "dbaccess/c_NimRecordImpl.h"
#include "dbaccess/std_db.h"
#include "dbaccess/std_tb.h"
#include "dbkernel/YTypen.h"

#include <string>

// Letter, record size and key of the table are the database object's (it writes the row).
inline constexpr int kInfoVariantRecordSize = 65;
static_assert(kInfoRecordSize == sizeof(t_DbInfo));

class TTbInfo : public TStdTBClass<TTbInfo> {
public:
    using TStdTBClass::TStdTBClass;
    // The info table of `db` with its letter and sizes.
    explicit TTbInfo(const std::shared_ptr<IStdDB>& db)
        : TStdTBClass(db, kInfoTableLetter, kInfoVariantRecordSize, kInfoRecordSize) {}

    // Zeroes the record, then version kCurrentDbVersion and creation time now.
    void InitRecord(void* record) override;
    void NotUsedInitRec(void* record) { InitRecord(record); }
    void DataMove(void* source, void* dest, char index, bool toCaller) override {
        MoveFixedRecord(source, dest, index, toCaller);
    }
    // Index '1' has no fields: the record is copied; index '0' writes the record position.
    bool SetKeyString(void* record, char index, const std::string& key) override;
    // "INFO" on index '1' whatever the record holds; empty on any other.
    std::string GetKeyString(char index) override;
    int GetLenIndex(char index) override;
    char GetMaxIndex() override { return '1'; }
    bool ValidateRecordBeforeUpdate(void*) override { return true; }
    // A converted row carries the version the database converts to.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
    // Nothing to check in the info row.
    void DoValidateRecord(IDataCheck& check, const std::shared_ptr<INimRecord>& record,
                          const std::shared_ptr<INimRecord>& predecessor) override;
};

// The record object of the info view.
class TNimInfoRecord : public TNimRecord, public INimInfoRecord {
public:
    static const TNimRecordClass kClass;

    TNimInfoRecord() : TNimRecord(kInfoRecordSize) {}
    TNimInfoRecord(void* buffer, int32_t size) : TNimRecord(buffer, size) { RequireSize(kInfoRecordSize); }

    t_DbInfo* GetRecordByRef() override { return static_cast<t_DbInfo*>(GetRecordPointer()); }
    int32_t GetVersion() override;
    void SetVersion(int32_t value) override;
    TDateTime GetCreateDate() override;
    void SetCreateDate(TDateTime value) override;

    bool IsEqual(const void* p1) override;  // the fields after the header
    bool IsEqual(const std::shared_ptr<INimRecord>& data) override { return data && IsEqual(data->GetRecordPointer()); }
    void Assign(const std::shared_ptr<INimRecord>& value) override;
};
