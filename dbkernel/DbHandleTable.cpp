#include "dbkernel/DbHandleTable.h"

std::array<TDKHandleSlot, DK_MAX_HANDLES + 1>& DbHandleTable() {
    // Never destroyed: databases may still be closed by other objects' destructors at exit.
    static auto* table = new std::array<TDKHandleSlot, DK_MAX_HANDLES + 1>();
    return *table;
}

TDKHandleSlot* DbSlot(TDKDbHandle handle) {
    if (handle < 1 || handle > DK_MAX_HANDLES) return nullptr;
    TDKHandleSlot& slot = DbHandleTable()[handle];
    return slot.InUse() ? &slot : nullptr;
}

std::string DbHandleName(TDKDbHandle handle) {
    if (handle < 1 || handle > DK_MAX_HANDLES) return {};
    return DbHandleTable()[handle].Name;
}
