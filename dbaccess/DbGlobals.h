#pragma once
// The program globals under the names the database object's code uses; each is the foundation's
// variable itself, not a copy.

#include "foundation/YGlobals.h"

inline bool& gFlushEnabled = FlushEnabled;
inline bool& gLockWaitCanceled = LockWaitCanceled;
inline std::shared_ptr<ISubject>& gLvTransferSubject = LvTransferSubject;
inline std::shared_ptr<IProductVersionInfo>& gProductInfo = ProductVersionInfo;

// Set by the edition loader: opening a database does not ask the kernel to reuse the user's lock id.
inline bool gNoLockIdReuse = false;
