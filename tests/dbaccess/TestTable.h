#pragma once
// A small table class for the table-base tests, written against IStdDB only so that it runs on the
// fake database and on the real database object alike.
//   index '1': Id (11 digits)
//   index '2': Gruppe (11 digits) + Name (10 characters, filled with #4 behind the name)
// A record of 143 bytes: the 48-byte header and 95 bytes of fields, among them every kind of money
// field the currency conversion knows.

#include "dbaccess/c_NimRecordImpl.h"
#include "dbaccess/std_tb.h"
#include "dbkernel/RecordLayout.h"
#include "dbkernel/YTypen.h"
#include "foundation/KeyTexts.h"

#include <cstring>
#include <string>

#pragma pack(push, 1)
#define t_TestRecord_FIELDS(X, R)                      \
    X(R, FIELD, 0, Header, TDbRecordHeader)             \
    X(R, FIELD, 48, Id, int32_t)                        \
    X(R, FIELD, 52, Gruppe, int32_t)                    \
    X(R, FIELD, 56, Name, TShortString<10>)             \
    X(R, FIELD, 67, Betrag, t_WaeBetrag)                \
    X(R, FIELD, 77, Raten, TArray6OfWaeBetrag)          \
    X(R, FIELD, 137, IdWaehrung, int16_t)               \
    X(R, FIELD, 139, Code, char)                        \
    X(R, NOTI, 140, Reserve, TRawBytes<3>)
struct t_TestRecord {
    NIM_FIELDS(t_TestRecord_FIELDS)
};
NIM_LAYOUT(t_TestRecord, 143, t_TestRecord_FIELDS)

// A second record type whose only money field is one amount.
#define t_TestAmount_FIELDS(X, R)          \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, Summe, t_WaeBetrag)
struct t_TestAmount {
    NIM_FIELDS(t_TestAmount_FIELDS)
};
NIM_LAYOUT(t_TestAmount, 58, t_TestAmount_FIELDS)
#pragma pack(pop)

inline constexpr char kTestDbLetter = 'L';
inline constexpr char kTestTableLetter = 'T';
inline constexpr int kTestRecordSize = sizeof(t_TestRecord);
inline constexpr int kNameWidth = 10;

class TTbTest : public TStdTBClass<TTbTest> {
public:
    using TStdTBClass::TStdTBClass;

    // Script of the hooks.
    bool RefuseCode = true;          // ValidateRecordBeforeUpdate refuses records with Code 'R'
    bool RefuseReadCode = true;      // ValidateRecordAfterRead refuses records with Code 'X'
    int BeforeUpdateCalls = 0, AfterUpdateCalls = 0;
    int ConvertedFrom = -1;          // version ConvertRecord saw
    bool BaseValidation = false;     // DoValidateRecord left to the base
    bool ThrowInValidation = false;

    t_TestRecord& Current() { return *static_cast<t_TestRecord*>(GetDbRecord()); }

    void DataMove(void* source, void* dest, char index, bool toCaller) override {
        MoveFixedRecord(source, dest, index, toCaller);
    }
    bool SetKeyString(void* record, char index, const std::string& key) override {
        if (static_cast<int>(key.size()) > GetLenIndex(IndexLetter(index)) && GetLenIndex(IndexLetter(index)) > 0)
            return false;  // longer than the index: not a key of this table
        CopyToCurrent(record);
        if (HasRecordBit(index)) return true;
        t_TestRecord& r = Current();
        switch (index) {
            case '0': {
                const int32_t pos = GetLastRecPos();
                std::memcpy(static_cast<void*>(&r), &pos, sizeof pos);
                break;
            }
            case '1': r.Id = KeyToInt(key, 11, 1); break;
            case '2': {
                r.Gruppe = KeyToInt(key, 11, 1);
                std::string name = key.size() > 11 ? key.substr(11, kNameWidth) : std::string();
                name = name.substr(0, std::min(name.find('\x04'), name.find('\0')));
                r.Name.Assign(name);
                break;
            }
            default: break;
        }
        return true;
    }
    int GetLenIndex(char index) override {
        switch (IndexLetter(index)) {
            case '1': return 11;
            case '2': return 11 + kNameWidth;
            default: return 0;
        }
    }
    char GetMaxIndex() override { return '2'; }
    std::string GetKeyString(char index) override {
        const t_TestRecord& r = Current();
        switch (IndexLetter(index)) {
            case '1': return IntToKey(11, r.Id);
            case '2': {
                std::string name(r.Name.View());
                name.resize(kNameWidth, KeyFiller);
                return IntToKey(11, r.Gruppe) + name;
            }
            default: return {};
        }
    }
    void InitRecord(void* record) override {
        auto* r = static_cast<t_TestRecord*>(record);
        std::memset(static_cast<void*>(r), 0, sizeof *r);
        r->Id = NoId;
        r->Gruppe = NoId;
        r->IdWaehrung = -1;
        r->Code = 'N';
    }
    bool ValidateRecordBeforeUpdate(void* record) override {
        ++BeforeUpdateCalls;
        return !(RefuseCode && static_cast<t_TestRecord*>(record)->Code == 'R');
    }
    bool ValidateRecordAfterUpdate(void*) override {
        ++AfterUpdateCalls;
        return true;
    }
    bool ValidateRecordAfterRead(void* record) override {
        return !(RefuseReadCode && static_cast<t_TestRecord*>(record)->Code == 'X');
    }
    bool NeedsConversion(int version) override { return version == 815; }
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override {
        ConvertedFrom = version;
        // A record whose Code is 'E' is one the conversion cannot read: it raises.
        if (oldRecord.GetRecLen() > static_cast<int32_t>(offsetof(t_TestRecord, Code)) &&
            reinterpret_cast<const t_TestRecord*>(oldRecord.GetHeader())->Code == 'E')
            throw Exception("Record of an unknown layout");
        if (version == 808) reinterpret_cast<t_TestRecord*>(newRecord.GetHeader())->Code = 'C';
        return version != 809;  // 809 records cannot be converted
    }
    void DoValidateRecord(IDataCheck& check, const std::shared_ptr<INimRecord>& record,
                          const std::shared_ptr<INimRecord>& predecessor) override {
        if (BaseValidation) return TStdTB::DoValidateRecord(check, record, predecessor);
        if (ThrowInValidation) throw Exception("validation failed");
        auto* r = static_cast<t_TestRecord*>(record->GetRecordPointer());
        auto* p = static_cast<t_TestRecord*>(predecessor->GetRecordPointer());
        check.SetRecordId(r->Id);
        if (r->Gruppe == NoId) {
            check.SetMessage("Gruppe fehlt");
            check.SetRecordState(1);
        }
        r->Id = check.CheckId("Id", r->Id, p->Id);
    }
};

// The record object of the test table: owns a record, copies another one on Assign.
class TTestRecordObject : public TNimRecord {
public:
    TTestRecordObject() : TNimRecord(kTestRecordSize) {}
    void Assign(const std::shared_ptr<INimRecord>& value) override {
        std::memcpy(GetRecordPointer(), value->GetRecordPointer(), kTestRecordSize);
    }
    bool IsEqual(const void* p) override { return std::memcmp(GetRecordPointer(), p, kTestRecordSize) == 0; }
    bool IsEqual(const std::shared_ptr<INimRecord>& data) override { return IsEqual(data->GetRecordPointer()); }
};
