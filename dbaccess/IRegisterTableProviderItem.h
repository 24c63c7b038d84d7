#pragma once
// One table class as the host registers it: its letter, record length, record view and how a table
// object of it is made. The host's items offer more; these are what the library calls.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <memory>
#include <typeindex>

class IStdDB;
class TStdTB;

inline constexpr TGUID IID_IRegisterTableProviderItem{
    0x45EEA6B9, 0xAA98, 0x4246, {0xAA, 0x49, 0x7F, 0xEB, 0x20, 0xE1, 0xE4, 0x2E}};

// Frees a table object through its owner's release.
struct TStdTBRelease {
    void operator()(TStdTB* table) const;
};
using TStdTBPtr = std::unique_ptr<TStdTB, TStdTBRelease>;

class IRegisterTableProviderItem : public virtual IInterface {
public:
    virtual int StaticRecordLength() = 0;
    virtual std::type_index TableClass() = 0;
    virtual char TableLetter() = 0;
    virtual TGUID RecordViewGUID() = 0;
    virtual TStdTBPtr CreateTable(const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) = 0;
    // The table class's initial record (its InitRecord, a class operation) into `record`, which
    // holds StaticRecordLength bytes; False, `record` untouched, when the item names no class.
    virtual bool InitRecord(void* record) = 0;
};
