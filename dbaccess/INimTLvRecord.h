#pragma once
// The bill of quantities the host is transferring or working on: the host's context object behind
// the program global LvTransferSubject. It announces a new bill through its subject (code 2) and
// hands out that bill's record view.

#include "dbaccess/INimLvRecord.h"

#include <memory>

inline constexpr TGUID IID_INimTLvRecord{0xDE60205A, 0xB5DF, 0x449D, {0x89, 0x5B, 0xFD, 0x10, 0xCE, 0x19, 0x10, 0x07}};

class INimTLvRecord : public virtual IInterface {
public:
    // The transferred bill's record view; null when there is none.
    virtual std::shared_ptr<INimLvRecord> GetLvRecord() = 0;
};
