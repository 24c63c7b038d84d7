#pragma once
// The type library NimDataUi for the program's own use: its identities, the interface INimDataUi
// and, per class, a factory class that creates an automation object of that class through the
// bus. Objects made here are proxies: each call goes to the server that serves the class, and
// releasing the last reference releases the object in the server.

#include "platform/guid.h"
#include "platform/variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Library {4F5EAA9B-3DEB-4E14-8AA6-CB7159E89B83} version 1.0, interface INimDataUi
// {66E3FAC8-8FDB-434E-AD95-0130984B255D}; on the bus the interface is named by NimDataUiInterfaceName.
inline constexpr int NimDataUiMajorVersion = 1;
inline constexpr int NimDataUiMinorVersion = 0;
inline constexpr char NimDataUiLibraryName[] = "NimDataUi";

// A class of the type library.
struct TCoClassInfo {
    std::string_view Name;     // "NimDataUI3300"
    std::string_view ClassId;  // braced text form
    int ProductVersion;        // 3300

    TGUID Clsid() const { return StringToGUID(ClassId); }
    // The library name, a point and the class name: "NimDataUi.NimDataUI3300"; also the name of the
    // class's service on the bus.
    std::string ProgID() const;
};

inline constexpr TCoClassInfo CLASS_NimDataUi2800{"NimDataUi2800", "{24578A8E-B6FE-4BDF-B0CE-CD5CA4608D0E}", 2800};
inline constexpr TCoClassInfo CLASS_NimDataUi2900{"NimDataUi2900", "{6D560A19-81CD-495E-BC7A-ED32618962CC}", 2900};
inline constexpr TCoClassInfo CLASS_NimDataUi3000{"NimDataUi3000", "{92EEBBE2-EC55-4256-8CD0-78DF140123D8}", 3000};
inline constexpr TCoClassInfo CLASS_NimDataUi3100{"NimDataUi3100", "{2135F6E6-E0B1-4B34-BA27-06C1CB614E8A}", 3100};
inline constexpr TCoClassInfo CLASS_NimDataUi3200{"NimDataUi3200", "{14C20C28-F54B-43E7-B080-03EC8A6C9975}", 3200};
inline constexpr TCoClassInfo CLASS_NimDataUI3300{"NimDataUI3300", "{59822965-BDD2-4E12-9BC5-411B7B8BBB30}", 3300};
inline constexpr TCoClassInfo CLASS_NimDataUI3400{"NimDataUI3400", "{2E9B4F86-4853-4267-9B13-EC3F45E7F726}", 3400};

// The seven classes in the order of the library.
inline constexpr const TCoClassInfo* NimDataUiClasses[] = {
    &CLASS_NimDataUi2800, &CLASS_NimDataUi2900, &CLASS_NimDataUi3000, &CLASS_NimDataUi3100,
    &CLASS_NimDataUi3200, &CLASS_NimDataUI3300, &CLASS_NimDataUI3400,
};

// The automation interface as a client sees it. Every method raises EOleSysError when the call
// fails on the way (server gone, object released, bad argument refused by the server).
class INimDataUi {
public:
    virtual ~INimDataUi() = default;
    virtual double Version() = 0;
    virtual int32_t RegisterClient(TGUID& AUID, int32_t ProcessId) = 0;
    virtual int32_t UnRegisterClient(const TGUID& AUID) = 0;
    virtual int32_t ProcessRequest(const TGUID& AUID, int32_t AppHandle, const OleVariant& Request,
                                   OleVariant& Response, const OleVariant& Path) = 0;
    virtual int32_t ProcessInformation(const TGUID& AUID, const OleVariant& Request, OleVariant& Response,
                                       const OleVariant& Path) = 0;
};

// Registry value of the local machine that names the bus of a remote machine:
// HKEY_LOCAL_MACHINE\<RemoteBusKey>, value <machine name>, data the D-Bus address.
inline constexpr char RemoteBusKey[] = "SOFTWARE\\NimDataUi\\RemoteBus";

// Creates an object of `cls` on the session bus, which starts the registered server when none
// runs. Raises EOleSysError with the bus's error text (class not registered, server failed).
std::shared_ptr<INimDataUi> CreateComObject(const TCoClassInfo& cls);
// The same on the bus that the registry names for `machineName`; an unknown machine raises
// EOleSysError too.
std::shared_ptr<INimDataUi> CreateRemoteComObject(const TCoClassInfo& cls, const std::string& machineName);

template <const TCoClassInfo& Cls>
class TCoNimDataUiClass {
public:
    static std::shared_ptr<INimDataUi> Create() { return CreateComObject(Cls); }
    static std::shared_ptr<INimDataUi> CreateRemote(const std::string& MachineName) {
        return CreateRemoteComObject(Cls, MachineName);
    }
};

using CoNimDataUi2800 = TCoNimDataUiClass<CLASS_NimDataUi2800>;
using CoNimDataUi2900 = TCoNimDataUiClass<CLASS_NimDataUi2900>;
using CoNimDataUi3000 = TCoNimDataUiClass<CLASS_NimDataUi3000>;
using CoNimDataUi3100 = TCoNimDataUiClass<CLASS_NimDataUi3100>;
using CoNimDataUi3200 = TCoNimDataUiClass<CLASS_NimDataUi3200>;
using CoNimDataUI3300 = TCoNimDataUiClass<CLASS_NimDataUI3300>;
using CoNimDataUI3400 = TCoNimDataUiClass<CLASS_NimDataUI3400>;
