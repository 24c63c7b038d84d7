/*
 * Turns each entry point into a lookup in the shared client registry followed by work on the item
 * found. Registration goes from a process id to an item and hands out its UID; the other three
 * calls find the item again by that UID. An unknown client and an exception both end as 0, so the
 * result alone doesn't tell them apart.
 */
#include "server/pf_Exports.h"

#include "server/c_ClientManagement.h"

int32_t ExportRegisterClient(TGUID& AUID, uint32_t APID) {
    // Cleared before the lookup, so a failed call doesn't leave an old id in the caller's
    // variable.
    AUID = TGUID{};
    try {
        TClientCollectionItem* item = ClientCollection().GetItemForPID(APID);
        if (!item) return 0;
        AUID = item->UID();
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t ExportUnRegisterClient(const TGUID& AUID) {
    try {
        TClientCollection& clients = ClientCollection();
        TClientCollectionItem* item = clients.GetItemForUID(AUID);
        if (!item) return 0;
        clients.Delete(item);
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t ExportProcessRequest(const TGUID& AUID, HWND appHandle, const OleVariant& ARequest, OleVariant& AResponse,
                             const OleVariant& APath) {
    try {
        TClientCollectionItem* item = ClientCollection().GetItemForUID(AUID);
        if (!item) return 0;
        // The call holds the item: its client may unregister while the call waits in an event loop.
        const std::shared_ptr<TClientCollectionItem> keep = item->shared_from_this();
        return item->ProcessRequest(appHandle, ARequest, AResponse, APath);
    } catch (...) {
        return 0;
    }
}

int32_t ExportProcessInformation(const TGUID& AUID, const OleVariant& ARequest, OleVariant& AResponse,
                                 const OleVariant& APath) {
    try {
        TClientCollectionItem* item = ClientCollection().GetItemForUID(AUID);
        if (!item) return 0;
        // Held for the same reason as in ExportProcessRequest: the registry may drop the item
        // during the call.
        const std::shared_ptr<TClientCollectionItem> keep = item->shared_from_this();
        return item->ProcessInformation(ARequest, AResponse, APath);
    } catch (...) {
        return 0;
    }
}
