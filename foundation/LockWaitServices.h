#pragma once
// What the byte-range locking of the foundation needs of the database access layer: a lock-wait
// handler per locking call (it tells the user that a lock is not granted and asks whether to go on)
// and the control file's user list of a folder. The access layer installs them at start-up.
// Not available (nothing installed): no handler, so a lock that cannot be taken is given up after
// its tries without a question; the user list of every folder is empty.

#include <memory>
#include <string>
#include <vector>

class ILockWaitHandler {
public:
    virtual ~ILockWaitHandler() = default;
    virtual void SendWaiting(const std::string& text, const std::string& caption, bool mayCancel) = 0;
    // True: the user gave up; False: the user asked to try again.
    virtual bool GetWaitingCanceled() = 0;
    virtual void SendBusy() = 0;
    virtual void SendWaitingDone() = 0;
};

class ILockWaitServices {
public:
    virtual ~ILockWaitServices() = default;
    virtual std::shared_ptr<ILockWaitHandler> CreateWaitingForLockHandler() = 0;
    // One "|"-separated line per user of the folder's control file; empty without a readable one.
    virtual std::vector<std::string> ControlFileUsers(const std::string& folder) = 0;
};

// Installs the access layer's services (nullptr removes them); returns the previous ones.
std::shared_ptr<ILockWaitServices> SetLockWaitServices(std::shared_ptr<ILockWaitServices> services);
// Null while none are installed.
ILockWaitServices* LockWaitServices();
