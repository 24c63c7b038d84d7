#pragma once
// The bridges to the seven sibling libraries: one bridge per library for the whole process. A
// bridge loads its library from a folder on first use, resolves the three plug-in exports and
// calls them. The libraries differ only in what the table in dm_SiblingDlls.cpp lists: file name,
// request functions, where the folder comes from, how the folder is passed, the GDI+ procedures
// and whether the library is unloaded.

#include "platform/guid.h"
#include "platform/host.h"
#include "platform/shared_library.h"
#include "platform/variant.h"
#include "server/c_NIMDataUI_Typen.h"
#include "sibling/nim_sibling.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The sibling libraries, in the order a client item unregisters from them.
enum class TSiblingDll : uint8_t { NimC, STLK, ZAW, NimSQL, Corvid, Nim, NimRes };
inline constexpr size_t SiblingDllCount = 7;

// Where a library's folder comes from: the installed product version the request names, or the
// caller's Path argument.
enum class TFolderSource : uint8_t { ProductVersion, PathArgument };
// How ProcessRequest receives the folder: a variant holding a string, or a string.
enum class TFolderForm : uint8_t { Variant, String };

struct TSiblingDllTraits {
    const char* ClassName;  // the bridge's name in messages and logs
    const char* FileName;
    std::array<TRequestFunction, 4> Functions;
    uint8_t FunctionCount;
    TFolderSource Folder;
    TFolderForm FolderForm;
    bool InitializesGdiPlus;  // dxInitializeGDIPlus after loading, dxFinalizeGDIPlus on release
    bool Unloads;             // false: a released library stays loaded (only finalized)
    bool LoadErrorNamesFile;  // the load-error message ends with "; " and the library's file name
};

const TSiblingDllTraits& SiblingDllTraits(TSiblingDll dll);
// The library that serves a request function; none for rfNone, rfDLLInformation, rfBauteile,
// rfLokalitaeten and values outside the enumeration.
std::optional<TSiblingDll> SiblingDllForFunction(uint8_t requestFunction);

class TdmSiblingDll {
public:
    // Stores the folder and loads the library; LastError then says whether that worked.
    TdmSiblingDll(TSiblingDll dll, std::string aPath);
    ~TdmSiblingDll();
    TdmSiblingDll(const TdmSiblingDll&) = delete;
    TdmSiblingDll& operator=(const TdmSiblingDll&) = delete;

    TSiblingDll Dll() const { return FDllKind; }
    const TSiblingDllTraits& Traits() const { return SiblingDllTraits(FDllKind); }
    // The last load error; empty when the library and all three exports were found.
    const std::string& LastError() const { return FLastError; }
    // The folder; empty means the folder of the server's executable.
    const std::string& Path() const { return FPath; }
    // Re-points the bridge: on a new folder the loaded library is released and loaded from there.
    // Not while a call into the library runs (see Busy).
    void SetPath(const std::string& aPath);
    // The folder (the server's own when Path is empty) with a trailing delimiter and the file name.
    std::string DllFileName() const;
    bool Loaded() const { return FDLL != nullptr; }
    // Counts the loads of this bridge; a client registered with an earlier load registers again.
    uint64_t LoadGeneration() const { return FLoadGeneration; }
    // The client id the library's RegisterClient wrote last.
    const TGUID& UID() const { return FUID; }

    // The library's exports; 0 when the library or the export is missing.
    int32_t RegisterClient(TGUID& clientId);
    int32_t UnRegisterClient(const TGUID& clientId);
    int32_t ProcessRequest(const TGUID& clientId, HWND appHandle, const OleVariant& ARequest, OleVariant& AResponse);

    // Releases the library and takes the bridge out of service for every client that still
    // refers to it; the next request for the library gets a new bridge.
    void Destroy();
    bool Destroyed() const { return FDestroyed; }
    // A call into the library is running (it may run a nested event loop that serves other
    // calls): the library is neither released nor reloaded under it.
    bool Busy() const { return FActiveCalls != 0; }

private:
    void LoadDll();
    void ReleaseDll();

    TSiblingDll FDllKind;
    HMODULE FDLL = nullptr;
    TGUID FUID{};
    std::string FLastError;
    NimRegisterClientProc FRegisterClient = nullptr;
    NimUnRegisterClientProc FUnRegisterClient = nullptr;
    void* FProcessRequest = nullptr;  // one of the two ProcessRequest forms, per FolderForm
    std::string FPath;
    uint64_t FLoadGeneration = 0;
    int FActiveCalls = 0;
    bool FDestroyed = false;

    friend class TLibraryCall;
};

// The process-wide bridge of a library, pointed at `folder` (created on first use). When the
// library can't be used its message is shown, the bridge is destroyed and the result is null. A
// busy bridge stays with its callers, and a new folder gets a bridge of its own in its place.
std::shared_ptr<TdmSiblingDll> GetSiblingDll(TSiblingDll dll, const std::string& folder);

inline std::shared_ptr<TdmSiblingDll> GetDmNimDataNimCDll(const std::string& f) { return GetSiblingDll(TSiblingDll::NimC, f); }
inline std::shared_ptr<TdmSiblingDll> GetDmNimDataSTLKDll(const std::string& f) { return GetSiblingDll(TSiblingDll::STLK, f); }
inline std::shared_ptr<TdmSiblingDll> GetDmNimDataZawDll(const std::string& f) { return GetSiblingDll(TSiblingDll::ZAW, f); }
inline std::shared_ptr<TdmSiblingDll> GetDmNimDataSQLDll(const std::string& f) { return GetSiblingDll(TSiblingDll::NimSQL, f); }
inline std::shared_ptr<TdmSiblingDll> GetDmSQLCorvidBridgeDll(const std::string& f) { return GetSiblingDll(TSiblingDll::Corvid, f); }
inline std::shared_ptr<TdmSiblingDll> GetDmSQLNimBridgeDll(const std::string& f) { return GetSiblingDll(TSiblingDll::Nim, f); }
inline std::shared_ptr<TdmSiblingDll> GetDmSQLNimResDll(const std::string& f) { return GetSiblingDll(TSiblingDll::NimRes, f); }

// The process-wide bridge of a library when one is in service; null otherwise.
std::shared_ptr<TdmSiblingDll> CurrentSiblingDll(TSiblingDll dll);
