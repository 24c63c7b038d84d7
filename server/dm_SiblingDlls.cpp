/*
 * Loads the sibling libraries, converts requests to their plain C types and calls their exports. A
 * row of the traits table steers each bridge, and a process-wide table of weak references lets
 * clients share it. GetSiblingDll finds, re-points or creates a bridge, whose constructor loads
 * the library; RegisterClient, UnRegisterClient and ProcessRequest then go through the resolved
 * pointers. Each of these calls is counted, so that a bridge in use isn't moved to another folder.
 */
#include "server/dm_SiblingDlls.h"

#include "platform/exception.h"
#include "platform/paths.h"
#include "server/c_NIMDataUI_Utils.h"

#include <cstring>

namespace {

using enum TFolderSource;
using enum TFolderForm;

// The seven libraries and what sets them apart.
//                 bridge                   file                   functions
//                 folder from     folder as  GDI+   unloads  message names file
constexpr std::array<TSiblingDllTraits, SiblingDllCount> Traits = {{
    {"TdmNimDataNimCDll", "NimDataNimC_X.DLL", {rfPositionen, rfKataloge, rfKatAktualisieren}, 3,
     ProductVersion, Variant, true, false, true},
    {"TdmNimDataSTLKDll", "NimDataSTLK.DLL", {rfSTLKTree, rfSTLKImport, rfSTLKUpdate}, 3,
     ProductVersion, String, false, true, false},
    {"TdmNimDataZAWDll", "NimDataZAW.DLL", {rfZAWKatalogdaten, rfZAWTree}, 2,
     PathArgument, Variant, true, true, false},
    {"TdmNimDataSQLDll", "NimDataSQL.DLL", {rfSQLExportCreate, rfSQLExportStamm, rfSQLExportProject, rfSQLExportSettings}, 4,
     PathArgument, String, false, true, false},
    {"TdmSQLCorvidBridgeDll", "SQLCorvidBridge.DLL", {rfSQLCorvidData, rfSQLCorvidReport, rfSQLCorvidCom}, 3,
     PathArgument, String, false, true, false},
    {"TdmSQLNimBridgeDll", "SQLNimBridge.DLL", {rfExportLv, rfExportProject, rfExportStamm}, 3,
     PathArgument, String, false, true, false},
    {"TdmSQLNimResDll", "SQLNimRes.DLL", {rfExportResourcen}, 1,
     PathArgument, String, false, true, false},
}};

// The process-wide bridges; a bridge lives as long as a client item refers to it.
std::array<std::weak_ptr<TdmSiblingDll>, SiblingDllCount>& Bridges() {
    static std::array<std::weak_ptr<TdmSiblingDll>, SiblingDllCount> bridges;
    return bridges;
}

// The enumeration value is the index into both Traits and Bridges, so its order and the order of
// the table rows must change together.
size_t Index(TSiblingDll dll) { return static_cast<size_t>(dll); }

// A NimVariant that frees its string when it goes.
struct TNimVariantHolder {
    // Starts zeroed, as the destructor clears it even when nothing was stored. Copying is deleted
    // because two holders would free the same string.
    NimVariant V{};
    TNimVariantHolder() = default;
    TNimVariantHolder(const TNimVariantHolder&) = delete;
    TNimVariantHolder& operator=(const TNimVariantHolder&) = delete;
    ~TNimVariantHolder() { nim_variant_clear(&V); }
};

NimStr AllocString(const std::string& text) {
    // The length is cast to 32 bits below; a longer text is refused here instead of being cut by
    // the cast.
    if (text.size() > UINT32_MAX - 16) throw Exception("Text too long for a plug-in call");
    NimStr s = nim_str_alloc(text.data(), static_cast<uint32_t>(text.size()));
    if (!s) throw std::bad_alloc();
    return s;
}

void ToNimVariant(const OleVariant& from, NimVariant& to) {
    nim_variant_clear(&to);
    switch (from.VarType()) {
        case TVarType::varInteger:
            to.vt = NIM_VT_I4;
            to.u.lVal = from.AsInteger();
            break;
        case TVarType::varDouble:
            to.vt = NIM_VT_R8;
            to.u.dblVal = from.AsDouble();
            break;
        case TVarType::varString:
            // The string is allocated before the type is set: if the allocation throws, the
            // variant is still the cleared one and its holder has no bad pointer to free.
            to.u.strVal = AllocString(*from.StringPtr());
            to.vt = NIM_VT_BSTR;
            break;
        case TVarType::varEmpty:
            break;
    }
}

NimGuid ToNimGuid(const TGUID& g) {
    NimGuid n{g.D1, g.D2, g.D3, {}};
    std::memcpy(n.D4, g.D4, sizeof n.D4);
    return n;
}

TGUID FromNimGuid(const NimGuid& n) {
    TGUID g{n.D1, n.D2, n.D3, {}};
    std::memcpy(g.D4, n.D4, sizeof g.D4);
    return g;
}

// Copies the string by its stored length, so embedded zero characters survive, and leaves the
// original to its owner. A null string becomes an empty text, an unlisted type an empty variant.
OleVariant FromNimVariant(const NimVariant& v) {
    switch (v.vt) {
        case NIM_VT_I4: return OleVariant(v.u.lVal);
        case NIM_VT_R8: return OleVariant(v.u.dblVal);
        case NIM_VT_BSTR:
            return v.u.strVal ? OleVariant(std::string(v.u.strVal, nim_str_len(v.u.strVal))) : OleVariant(std::string());
        default: return OleVariant();
    }
}

}  // namespace

// Counts a call into the library for its duration; the caller holds the bridge.
class TLibraryCall {
public:
    // A counter and not a flag, since a nested event loop can start a second call before the first
    // returns. The destructor also counts down when an exception leaves the call.
    explicit TLibraryCall(TdmSiblingDll& bridge) : FBridge(bridge) { ++FBridge.FActiveCalls; }
    ~TLibraryCall() { --FBridge.FActiveCalls; }
    TLibraryCall(const TLibraryCall&) = delete;
    TLibraryCall& operator=(const TLibraryCall&) = delete;

private:
    TdmSiblingDll& FBridge;
};

const TSiblingDllTraits& SiblingDllTraits(TSiblingDll dll) { return Traits[Index(dll)]; }

std::optional<TSiblingDll> SiblingDllForFunction(uint8_t requestFunction) {
    for (size_t i = 0; i < Traits.size(); ++i)
        for (uint8_t f = 0; f < Traits[i].FunctionCount; ++f)
            if (Traits[i].Functions[f] == requestFunction) return static_cast<TSiblingDll>(i);
    return std::nullopt;
}

// A failed load leaves an object with LastError set and null exports.
TdmSiblingDll::TdmSiblingDll(TSiblingDll dll, std::string aPath) : FDllKind(dll), FPath(std::move(aPath)) { LoadDll(); }

TdmSiblingDll::~TdmSiblingDll() { ReleaseDll(); }

std::string TdmSiblingDll::DllFileName() const {
    std::string folder = FPath.empty() ? ExtractFilePath(GetOwnModuleFileName()) : FPath;
    return IncludeTrailingPathDelimiter(folder) + Traits().FileName;
}

void TdmSiblingDll::LoadDll() {
    FLastError.clear();
    const std::string fileName = DllFileName();
    const std::string found = FindExistingPath(fileName);
    if (found.empty() || !FileExists(found)) {
        FLastError = "file " + fileName + " not exists";
        return;
    }
    FDLL = LoadLibrary(found);
    if (!FDLL) {
        FLastError = LastLibraryErrorText();
        return;
    }
    // Counted as soon as the library is loaded, even if an export turns out to be missing below.
    ++FLoadGeneration;
    if (Traits().InitializesGdiPlus)
        if (auto init = GetProc<NimGdiPlusProc>(FDLL, NIM_EXPORT_INITIALIZE_GDIPLUS)) init();

    auto resolve = [&](const char* name) {
        void* address = GetProcAddress(FDLL, name);
        // A later missing export overwrites the message of an earlier one, so the text names the
        // last one missing. The library stays loaded until the bridge is released.
        if (!address) FLastError = std::string("function ") + name + " not exists in " + fileName;
        return address;
    };
    FRegisterClient = reinterpret_cast<NimRegisterClientProc>(resolve(NIM_EXPORT_REGISTER_CLIENT));
    FUnRegisterClient = reinterpret_cast<NimUnRegisterClientProc>(resolve(NIM_EXPORT_UNREGISTER_CLIENT));
    FProcessRequest = resolve(NIM_EXPORT_PROCESS_REQUEST);
}

void TdmSiblingDll::ReleaseDll() {
    FRegisterClient = nullptr;
    FUnRegisterClient = nullptr;
    FProcessRequest = nullptr;
    if (!FDLL) return;
    // The handle is taken out of the member first, so a repeated release, such as Destroy followed
    // by the destructor, finds nothing to do.
    HMODULE dll = FDLL;
    FDLL = nullptr;
    // Must come before FreeLibrary, as the procedure lives in the library.
    if (Traits().InitializesGdiPlus)
        if (auto finalize = GetProc<NimGdiPlusProc>(dll, NIM_EXPORT_FINALIZE_GDIPLUS)) finalize();
    if (Traits().Unloads) FreeLibrary(dll);
}

void TdmSiblingDll::SetPath(const std::string& aPath) {
    // The same folder keeps the loaded library and its registered clients, and makes this harmless
    // on a busy bridge.
    if (aPath == FPath) return;
    FPath = aPath;
    ReleaseDll();
    LoadDll();
}

void TdmSiblingDll::Destroy() {
    ReleaseDll();
    FDestroyed = true;
    auto& slot = Bridges()[Index(FDllKind)];
    // The slot may already hold a successor: if a busy bridge was replaced for another folder,
    // destroying the old one must not evict the new one.
    if (auto current = slot.lock(); !current || current.get() == this) slot.reset();
}

int32_t TdmSiblingDll::RegisterClient(TGUID& clientId) {
    if (!FRegisterClient) return 0;
    NimGuid id = ToNimGuid(clientId);
    TLibraryCall call(*this);
    int32_t result = FRegisterClient(&id);
    // The library may write the id, so it is copied back to the caller and remembered, whatever
    // the result code.
    clientId = FromNimGuid(id);
    FUID = clientId;
    return result;
}

int32_t TdmSiblingDll::UnRegisterClient(const TGUID& clientId) {
    if (!FUnRegisterClient) return 0;
    NimGuid id = ToNimGuid(clientId);
    TLibraryCall call(*this);
    return FUnRegisterClient(&id);
}

int32_t TdmSiblingDll::ProcessRequest(const TGUID& clientId, HWND appHandle, const OleVariant& ARequest,
                                      OleVariant& AResponse) {
    if (!FProcessRequest) return 0;
    NimGuid id = ToNimGuid(clientId);
    TNimVariantHolder request, response;
    ToNimVariant(ARequest, request.V);
    // The response goes in with the caller's present value; AResponse is replaced only after the
    // call returns.
    ToNimVariant(AResponse, response.V);

    int32_t result;
    TLibraryCall call(*this);
    // FProcessRequest is untyped, so FolderForm alone decides which signature it is cast to; a
    // wrong table entry would hand the library an argument of the wrong kind.
    if (Traits().FolderForm == Variant) {
        TNimVariantHolder folder;
        ToNimVariant(OleVariant(FPath), folder.V);
        result = reinterpret_cast<NimProcessRequestVariantPathProc>(FProcessRequest)(&id, appHandle, &request.V,
                                                                                     &response.V, &folder.V);
    } else {
        // An empty folder is passed as a null string here. The smart pointer frees the string
        // after the call.
        std::unique_ptr<char, void (*)(NimStr)> folder(FPath.empty() ? nullptr : AllocString(FPath), nim_str_free);
        result = reinterpret_cast<NimProcessRequestStringPathProc>(FProcessRequest)(&id, appHandle, &request.V,
                                                                                    &response.V, folder.get());
    }
    AResponse = FromNimVariant(response.V);
    return result;
}

std::shared_ptr<TdmSiblingDll> CurrentSiblingDll(TSiblingDll dll) { return Bridges()[Index(dll)].lock(); }

std::shared_ptr<TdmSiblingDll> GetSiblingDll(TSiblingDll dll, const std::string& folder) {
    std::shared_ptr<TdmSiblingDll> bridge;
    try {
        auto& slot = Bridges()[Index(dll)];
        bridge = slot.lock();
        // Drops only the local reference; the running callers keep the old bridge alive. A busy
        // bridge with the same folder is shared, as SetPath then changes nothing.
        if (bridge && bridge->Busy() && bridge->Path() != folder) bridge.reset();
        if (bridge) {
            bridge->SetPath(folder);
        } else {
            bridge = std::make_shared<TdmSiblingDll>(dll, folder);
            // The slot holds a weak reference, so the bridge lives on only if the caller keeps the
            // returned pointer.
            slot = bridge;
        }
        if (bridge->LastError().empty()) return bridge;
        std::string message = bridge->LastError();
        if (bridge->Traits().LoadErrorNamesFile) message += "; " + bridge->DllFileName();
        // The message is complete by now, since DllFileName and LastError belong to the bridge.
        // Destroying it before the message is shown keeps a request that arrives meanwhile from
        // finding the failed bridge.
        bridge->Destroy();
        ShowMessage(message);
    } catch (const std::exception& e) {
        // Null when the constructor itself threw; the slot was then not yet set.
        if (bridge) bridge->Destroy();
        ShowMessage(e.what());
    }
    return nullptr;
}
