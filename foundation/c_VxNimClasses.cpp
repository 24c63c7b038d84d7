/*
 * Frees an object only once its last owner reference and every handed-out reference are gone.
 */
#include "foundation/c_VxNimClasses.h"

void TNonRefCountedObject::Release() {
    if (FReferenceCount-- != 1) return;
    if (FHandedOut > 0)
        FReleased = true;
    else
        delete this;
}

void TNonRefCountedObject::DropHandedOut() {
    _Release();
    if (--FHandedOut == 0 && FReleased) delete this;
}
