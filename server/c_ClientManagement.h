#pragma once
// The client registry: one item per registered client process, keyed by the client id the server
// gives it. An item refers to the bridges of the sibling libraries its client used and
// unregisters from them when it goes.

#include "platform/guid.h"
#include "platform/host.h"
#include "platform/variant.h"
#include "server/dm_SiblingDlls.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TClientCollection;
class TNIMProcessor;

// Items are shared: a call of an item holds it, so that the item outlives a nested event loop (a
// message box, a plug-in's window) in which its client unregisters.
class TClientCollectionItem : public std::enable_shared_from_this<TClientCollectionItem> {
public:
    // A new item with a new client id (all zero should the id not be created).
    explicit TClientCollectionItem(TClientCollection* collection);
    // Unregisters from every library the client used, in the order of TSiblingDll; an exception
    // ends the unregistration and the item still goes.
    ~TClientCollectionItem();
    TClientCollectionItem(const TClientCollectionItem&) = delete;
    TClientCollectionItem& operator=(const TClientCollectionItem&) = delete;

    uintptr_t PID() const { return FPID; }
    void SetPID(uintptr_t value) { FPID = value; }
    const TGUID& UID() const { return FUID; }
    TNIMProcessor* Processor() const { return FProcessor.get(); }
    void SetProcessor(std::unique_ptr<TNIMProcessor> processor);
    TClientCollection* Collection() const { return FCollection; }
    // Set while the item unregisters from its libraries: lookups no longer find it, and a call of
    // it that is still running touches its bridges no more.
    bool Leaving() const { return FLeaving; }
    // Unregisters from every library the client used (see the destructor); the item is left
    // without processor and bridges.
    void Unregister();

    // Routes the request to the library that serves its function; 1 when that library's
    // ProcessRequest was called, else 0. Never raises.
    int32_t ProcessRequest(HWND appHandle, const OleVariant& ARequest, OleVariant& AResponse, const OleVariant& APath);
    // Answers the inventory of the sibling libraries; 1 when an answer was placed in AResponse.
    int32_t ProcessInformation(const OleVariant& ARequest, OleVariant& AResponse, const OleVariant& APath);

    // The bridge this client uses for a library; null when it has used none (or it is gone).
    std::shared_ptr<TdmSiblingDll> Bridge(TSiblingDll dll) const;

private:
    // A library this client used: the bridge, the client id the library gave the client and the
    // load of the bridge it was given by.
    struct TBridgeUse {
        std::shared_ptr<TdmSiblingDll> Bridge;
        TGUID ClientId{};
        uint64_t LoadGeneration = 0;
    };

    // Step 5 of a request: the library call; false when the request ends without protocol.
    bool CallSiblingDll(TSiblingDll dll, const std::string& nimbraVersion, const OleVariant& ARequest,
                        OleVariant& AResponse, const OleVariant& APath, int32_t& result);
    // Unregisters the client from the library and gives up the item's reference to its bridge.
    void DropBridge(TSiblingDll dll);

    TClientCollection* FCollection;
    uintptr_t FPID = 0;
    TGUID FUID{};
    std::unique_ptr<TNIMProcessor> FProcessor;
    std::array<TBridgeUse, SiblingDllCount> FBridges;
    bool FLeaving = false;
};

class TClientCollection {
public:
    TClientCollection() = default;
    // Frees the items first to last, each unregistering from its libraries.
    ~TClientCollection();
    TClientCollection(const TClientCollection&) = delete;
    TClientCollection& operator=(const TClientCollection&) = delete;

    TClientCollectionItem* Add();
    // The last item of the process id; a new item for it when none has it. Leaving items are
    // passed over.
    TClientCollectionItem* GetItemForPID(uintptr_t APID);
    // The last item with the client id; null when none has it. Leaving items are passed over.
    TClientCollectionItem* GetItemForUID(const TGUID& AUID) const;
    // Unregisters the item from its libraries while it stays listed (as leaving), then removes it;
    // a running call of the item keeps the object until it returns. Nothing for a leaving item.
    void Delete(TClientCollectionItem* item);

    int Count() const { return static_cast<int>(FItems.size()); }
    TClientCollectionItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }

private:
    std::vector<std::shared_ptr<TClientCollectionItem>> FItems;
};

// The process-wide registry, created on first use.
TClientCollection& ClientCollection();
// Frees the process-wide registry (each client unregisters from its libraries); the next
// ClientCollection() starts an empty one.
void FreeClientCollection();
