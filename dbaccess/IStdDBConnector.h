#pragma once
// The indirection through which a table reaches its database object, so that the table can tell
// whether the database still exists. The connector does not own the database; the database
// clears it when it goes. No interface identity.

#include "foundation/c_VxNimClasses.h"

class IStdDBConnector : public virtual IInterface {
public:
    virtual IInterface* GetDatabase() = 0;
    virtual void SetDatabase(IInterface* value) = 0;
    virtual bool IsConnected() = 0;  // the database is assigned
};
