#pragma once
// A weak handle to a table object: holders see through IsConnected whether the table still lives.
// The table clears it in its destructor. No interface identity.

#include "foundation/c_VxNimClasses.h"

class TStdTB;

class IStdTBConnector : public virtual IInterface {
public:
    virtual TStdTB* GetTable() = 0;
    virtual void SetTable(TStdTB* value) = 0;
    virtual bool IsConnected() = 0;  // the table is assigned
};
