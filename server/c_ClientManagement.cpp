#include "server/c_ClientManagement.h"

#include "platform/application.h"
#include "platform/paths.h"
#include "server/LocateNimIni.h"
#include "server/c_NIMProcessor.h"
#include "server/c_Protocoll.h"
#include "server/dm_XMLProcessBridge.h"

#include <algorithm>
#include <climits>

namespace {

std::unique_ptr<TClientCollection>& CollectionHolder() {
    static std::unique_ptr<TClientCollection> collection;
    return collection;
}

// The folder of the installed product version named `nimbraVersion`; empty when none is installed.
std::string ProductVersionFolder(const std::string& nimbraVersion) {
    auto version = GetNimbraVersions()->FindSection(nimbraVersion);
    return version ? ExtractFilePath(version->GetExeName()) : std::string();
}

// A Path argument is empty (the server's own folder) or an absolute folder within the system's
// path limit: a relative one would resolve against the server's working folder, and a longer one
// names no file. Anything else is refused with a message before any lookup.
bool FolderArgumentAccepted(const std::string& folder) {
    if (folder.empty() || (folder.size() < PATH_MAX && folder.front() == PathDelim)) return true;
    constexpr size_t Shown = 200;
    ShowMessage("Path \"" + folder.substr(0, Shown) + (folder.size() > Shown ? "..." : "") +
                "\" refused: it must be empty or an absolute folder shorter than " + std::to_string(PATH_MAX) +
                " bytes");
    return false;
}

void HandleException(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        Application().HandleException(e);
    } catch (...) {
        Application().HandleException(std::string("Unknown exception"));
    }
}

// Parses the request text (a string variant without a copy); the request data, null when the
// request names no known function or rfNone.
const TNIMExportRequestData* ParseRequest(TdmXMLProcessBridge& parser, const OleVariant& ARequest) {
    if (const std::string* text = ARequest.StringPtr())
        parser.SetRequest(sforXML, *text);
    else
        parser.SetRequest(sforXML, VarToStr(ARequest));
    return static_cast<const TNIMExportRequestData*>(parser.RequestData());
}

// The application's window handle for the duration of a call, restored when the call ends.
class TAppHandleScope {
public:
    explicit TAppHandleScope(HWND appHandle) : FSaved(Application().Handle()) {
        Application().SetHandle(appHandle ? appHandle : Application().ActiveWindow());
    }
    ~TAppHandleScope() { Application().SetHandle(FSaved); }

private:
    HWND FSaved;
};

}  // namespace

// --- TClientCollectionItem -------------------------------------------------------------------

TClientCollectionItem::TClientCollectionItem(TClientCollection* collection) : FCollection(collection) {
    try {
        FUID = CreateGuid();
    } catch (...) {
        FUID = TGUID{};
    }
}

TClientCollectionItem::~TClientCollectionItem() { Unregister(); }

void TClientCollectionItem::Unregister() {
    FLeaving = true;
    FProcessor.reset();
    try {
        for (size_t i = 0; i < FBridges.size(); ++i)
            if (FBridges[i].Bridge) DropBridge(static_cast<TSiblingDll>(i));
    } catch (...) {
        // The remaining libraries are skipped; the item goes all the same.
    }
    for (TBridgeUse& use : FBridges) use = TBridgeUse{};
}

void TClientCollectionItem::SetProcessor(std::unique_ptr<TNIMProcessor> processor) { FProcessor = std::move(processor); }

std::shared_ptr<TdmSiblingDll> TClientCollectionItem::Bridge(TSiblingDll dll) const {
    const auto& bridge = FBridges[static_cast<size_t>(dll)].Bridge;
    return bridge && !bridge->Destroyed() ? bridge : nullptr;
}

void TClientCollectionItem::DropBridge(TSiblingDll dll) {
    TBridgeUse use = std::move(FBridges[static_cast<size_t>(dll)]);
    FBridges[static_cast<size_t>(dll)] = TBridgeUse{};
    // A bridge destroyed for another client has unloaded the library this client registered with.
    if (!use.Bridge->Destroyed() && use.LoadGeneration == use.Bridge->LoadGeneration())
        use.Bridge->UnRegisterClient(use.ClientId);
}

bool TClientCollectionItem::CallSiblingDll(TSiblingDll dll, const std::string& nimbraVersion,
                                           const OleVariant& ARequest, OleVariant& AResponse,
                                           const OleVariant& APath, int32_t& result) {
    // Message boxes and the libraries' calls may run a nested event loop that serves other calls,
    // this client's unregistration among them: the slot is looked up anew after each, and the
    // bridge in use is held by this call.
    const TSiblingDllTraits& traits = SiblingDllTraits(dll);
    const auto slot = [this, dll]() -> TBridgeUse& { return FBridges[static_cast<size_t>(dll)]; };
    std::string folder;
    if (traits.Folder == TFolderSource::ProductVersion) {
        folder = ProductVersionFolder(nimbraVersion);
        if (folder.empty()) {
            MessageBox(0, "Nimbra in Version " + nimbraVersion + " nicht gefunden", "NimDataUI", MB_OK);
            return false;
        }
        // A library that stays loaded is left for the new folder: the client leaves it first.
        if (!traits.Unloads && slot().Bridge && slot().Bridge->Path() != folder) DropBridge(dll);
    } else {
        folder = VarToStr(APath);
        if (!FolderArgumentAccepted(folder)) return false;
    }
    if (FLeaving) return false;

    if (slot().Bridge && slot().Bridge->Destroyed()) slot() = TBridgeUse{};
    std::shared_ptr<TdmSiblingDll> bridge = GetSiblingDll(dll, folder);
    if (FLeaving) return false;
    if (!bridge) {
        slot() = TBridgeUse{};
        return false;
    }
    // Register once per client with each load of the library: on first use, and again when the
    // bridge loaded the library anew since (another folder), as the new instance knows no client.
    // A refused registration keeps the bridge: the client is not asked again.
    TBridgeUse& use = slot();
    const bool mustRegister = use.Bridge != bridge || use.LoadGeneration != bridge->LoadGeneration();
    use.Bridge = bridge;
    use.LoadGeneration = bridge->LoadGeneration();
    TGUID clientId = use.ClientId;
    if (mustRegister) {
        const int32_t registered = bridge->RegisterClient(clientId);
        if (FLeaving) {
            // The client left while the library registered it.
            if (registered == 1) bridge->UnRegisterClient(clientId);
            return false;
        }
        if (slot().Bridge == bridge) slot().ClientId = clientId;
        if (registered != 1) return false;
    }
    bridge->ProcessRequest(clientId, Application().Handle(), ARequest, AResponse);
    result = 1;
    return true;
}

int32_t TClientCollectionItem::ProcessRequest(HWND appHandle, const OleVariant& ARequest, OleVariant& AResponse,
                                              const OleVariant& APath) {
    TdmXMLProcessBridge parser;
    const TNIMExportRequestData* data = ParseRequest(parser, ARequest);
    if (!data) return 0;
    int32_t result = 0;
    const std::string debugmode = data->Debugmode();

    TAppHandleScope handleScope(appHandle);
    try {
        if (auto dll = SiblingDllForFunction(parser.RequestFunction())) {
            if (!CallSiblingDll(*dll, data->NimbraVersion(), ARequest, AResponse, APath, result)) return result;
        }
        if (debugmode == "1") TProtocoll().AddProcessParameter(ARequest, AResponse);
    } catch (...) {
        HandleException(std::current_exception());
    }
    return result;
}

int32_t TClientCollectionItem::ProcessInformation(const OleVariant& ARequest, OleVariant& AResponse,
                                                  const OleVariant& APath) {
    TdmXMLProcessBridge parser;
    const TNIMExportRequestData* data = ParseRequest(parser, ARequest);
    if (!data || !FolderArgumentAccepted(VarToStr(APath))) return 0;
    int32_t result = 0;
    try {
        const std::string nimbraVersion = data->NimbraVersion();
        SetProcessor(std::make_unique<TNIMProcessor>());
        result = FProcessor->ProcessInformation(AResponse, APath, OleVariant(nimbraVersion));
    } catch (...) {
        HandleException(std::current_exception());
    }
    return result;
}

// --- TClientCollection -----------------------------------------------------------------------

TClientCollection::~TClientCollection() {
    while (!FItems.empty()) {
        auto item = FItems.front();
        if (!item->Leaving()) item->Unregister();
        std::erase(FItems, item);
    }
}

TClientCollectionItem* TClientCollection::Add() {
    FItems.push_back(std::make_shared<TClientCollectionItem>(this));
    return FItems.back().get();
}

TClientCollectionItem* TClientCollection::GetItemForPID(uintptr_t APID) {
    TClientCollectionItem* found = nullptr;
    for (const auto& item : FItems)
        if (item->PID() == APID && !item->Leaving()) found = item.get();
    if (!found) {
        found = Add();
        found->SetPID(APID);
    }
    return found;
}

TClientCollectionItem* TClientCollection::GetItemForUID(const TGUID& AUID) const {
    TClientCollectionItem* found = nullptr;
    for (const auto& item : FItems)
        if (item->UID() == AUID && !item->Leaving()) found = item.get();
    return found;
}

void TClientCollection::Delete(TClientCollectionItem* item) {
    auto it = std::find_if(FItems.begin(), FItems.end(), [item](const auto& p) { return p.get() == item; });
    if (it == FItems.end() || item->Leaving()) return;
    std::shared_ptr<TClientCollectionItem> keep = *it;
    // The libraries' UnRegisterClient may run a nested event loop that changes the list.
    keep->Unregister();
    std::erase(FItems, keep);
}

TClientCollection& ClientCollection() {
    auto& holder = CollectionHolder();
    if (!holder) holder = std::make_unique<TClientCollection>();
    return *holder;
}

void FreeClientCollection() { CollectionHolder().reset(); }
