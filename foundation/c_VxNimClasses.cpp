#include "foundation/c_VxNimClasses.h"

void TNonRefCountedObject::Release() {
    if (FReferenceCount-- == 1) delete this;
}
