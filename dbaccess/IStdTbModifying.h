#pragma once
// The writing face of a table for a host that holds records as record objects.

#include "dbaccess/INimRecord.h"
#include "dbaccess/IStdTB.h"

#include <memory>
#include <string>

inline constexpr TGUID IID_IStdTbModifying{0x54442C8A, 0x560A, 0x403F, {0x86, 0xA5, 0x3E, 0x4D, 0x8C, 0xD2, 0x49, 0xC7}};

class IStdTbModifying : public virtual IInterface {
public:
    // The key of the record written; "" when nothing was written.
    virtual std::string UpdateRec(const std::shared_ptr<INimRecord>& data, char index, const std::string& key) = 0;
    virtual bool DeleteRec(char index, const std::string& key) = 0;
    virtual bool UpdateBatch(TStrings* keys, TPointerList* input) = 0;
};
