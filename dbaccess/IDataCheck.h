#pragma once
// The sink of an integrity check: the program that runs a check supplies it; tables report their
// findings and corrections to it. The checkers return the value the record is to hold, which the
// table writes back through its record view.

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>

class INimRecord;
class INimDBType;
class TStdTB;

inline constexpr TGUID IID_IDataCheck{0xFAB36517, 0xD730, 0x4B52, {0x87, 0x7D, 0xE6, 0x89, 0x91, 0x36, 0xFC, 0xDB}};

class IDataCheck : public virtual IInterface {
public:
    using RecordRef = std::shared_ptr<INimRecord>;

    virtual void Reserved1() = 0;  // not called by the library
    // True stops the walk; asked before and after each record's validation.
    virtual bool Aborted() = 0;
    // The table has no validation of its own (flag 1).
    virtual void NotValidated(int flag, const RecordRef& record, const RecordRef& predecessor) = 0;
    virtual void Reserved2() = 0;
    virtual void SetRecordId(int32_t id) = 0;
    virtual void GetMessage(std::string& text) = 0;
    virtual void SetMessage(const std::string& text) = 0;
    virtual void Reserved3() = 0;
    // 1 a field was corrected, 3 a record found in two hierarchy tables.
    virtual void SetRecordState(int state) = 0;
    virtual int GetRecordCount() = 0;
    virtual void SetRecordCount(int value) = 0;
    virtual void BeginRecord(const RecordRef& record, const RecordRef& predecessor) = 0;
    // Also after a validation that raised.
    virtual void EndRecord(const RecordRef& record, TStdTB* table) = 0;
    virtual void EndTable() = 0;
    virtual void Reserved4() = 0;
    // `value` of `field` refers to a record of `tableClass` in a database of kind `dbType`;
    // `defaultValue` (NoId) stands for no reference.
    virtual int32_t CheckForeignKey(const std::string& field, int32_t value, int32_t defaultValue,
                                    const std::shared_ptr<INimDBType>& dbType, std::type_index tableClass) = 0;
    // `value` is one of `domain` ("V=Vortext, N=Nachtext, ..."); `codeList` names the code list the
    // codes come from ("STATUS"), empty where the table names none.
    virtual char CheckDomain(const std::string& field, char value, char defaultValue, const std::string& domain,
                             const std::string& codeList) = 0;
    // The record's id against its predecessor's (the walk is in id order).
    virtual int32_t CheckId(const std::string& field, int32_t id, int32_t predecessorId) = 0;
    virtual bool IsDefaultValue(const std::string& field, int32_t value, int32_t defaultValue) = 0;
    virtual bool IsDefaultChar(const std::string& field, char value, char defaultValue) = 0;
};
