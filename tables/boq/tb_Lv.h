#pragma once
// Bills of quantities: one row per bill of a project, with its identity, state, calculation
// settings, print options, totals, award and warranty data and catalogue codes. LV database,
// table 'A', record t_Lv_DB_VERSION_3100 (1912 bytes).
//   index '1' (11): FId
//   index '2' (11): SzPrj, the order within the project
//   index '3' (23): SzPrj + FId + Zeilenart (TTbLV_Index_3)
//
// A bill owns most of its project's data: deleting it deletes its texts, hierarchy, structure
// (with groups and positions), GAEB data, documents, bidders (with offers), text headers,
// contracts, invoices, address references, measurement headers, access rights and the files of
// its import folder, every key taken from the row read.

#include "dbaccess/ITbIndex.h"
#include "dbaccess/c_NimLvRecordImpl.h"
#include "platform/inifiles.h"
#include "tables/SpecTable.h"

#include <memory>
#include <string>

inline constexpr TGUID IID_ITbLV_Index_3{0xB8EB7E2B, 0xD0F8, 0x4B18, {0xA1, 0xBE, 0x70, 0xF1, 0x28, 0xAA, 0x6F, 0xA8}};

// The value of index '3': SzPrj (11) + ID (11) + Zeilenart (1). A new value has both numbers
// NoId and Zeilenart #4.
class ITbLV_Index_3 : public ITbIndex {
public:
    virtual int32_t GetSzPrj() = 0;
    virtual void SetSzPrj(int32_t value) = 0;
    virtual int32_t GetID() = 0;
    virtual void SetID(int32_t value) = 0;
    virtual char GetZeilenart() = 0;
    virtual void SetZeilenart(char value) = 0;
};

// The folder of a bill's imported files below its project folder: "Bim-Lv-Container/Import/<id>".
inline constexpr const char* kBillContainerFolder = "Bim-Lv-Container";
inline constexpr const char* kBillImportFolder = "Import";

class TTbLV : public TSpecTableClass<TTbLV> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The record object the host hands out for a bill row: the bill's record view.
    class RecordObject : public TNimLvRecord {
    public:
        explicit RecordObject(const TTableSpec&) {}
    };

    // The defaults, Datum today.
    void InitRecord(void* record) override;
    // The dependants as data, then the files of the bill's import folder.
    bool DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) override;
    // The check program on the bill's record views.
    void DoValidateRecord(IDataCheck& check, const std::shared_ptr<INimRecord>& record,
                          const std::shared_ptr<INimRecord>& predecessor) override;
    using TSpecTable::Convert;
    // The version steps; the currency pass also gives an empty warranty unit its default and
    // clears the padding.
    bool Convert(int version) override;
    // Records in the 48-byte-header form below 809 and 810.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;

    // Writes `state` into the row of bill `lvId` unless it holds it already; False for NoId, a row
    // that is not there or cannot be read (LastError tells which: 5904 or the read's status) and a
    // failed write.
    bool SetDBState(int32_t lvId, TDBLVState state);
    // The fields of an index-'3' key as three lines (SzPrj, FId, Zeilenart); nothing for another
    // index or without a list.
    void DecodeKey(const std::string& key, char index, TStrings* list);
    static std::shared_ptr<ITbLV_Index_3> Create_Index_3();
};
