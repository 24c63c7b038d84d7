/*
 * Exports automation objects on the bus and settles which client may use them. CreateInstance
 * makes an object owned by the calling connection, and a watcher on that connection's bus name
 * releases the object when the client leaves. A call passes the owner check and the argument
 * conversion, goes on to FNimDataUi, and its results are turned back into D-Bus types. A check
 * that fails in a bus call has already sent the error reply, so the method just returns a value
 * that nobody receives. A released object leaves the bus and the map at once, but is deleted only
 * when none of its calls is still running.
 */
#include "server/dbus/DBusClassFactory.h"

#include "server/c_ClientManagement.h"
#include "server/dbus/DBusTypes.h"
#include "server/dbus/classfactory_adaptor.h"
#include "server/dbus/nimdataui_adaptor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

// Counts a running call of an automation object; the last one to return deletes a released object.
class TCallScope {
public:
    // Each bus method declares its scope first, so that the count already includes the call when a
    // later step runs a nested event loop.
    explicit TCallScope(TDBusAutomationObject& object) : FObject(object) { ++FObject.FActiveCalls; }
    ~TCallScope() {
        // With a second call nested in the first, the count goes 1, 2, 1, 0, and only the last
        // step deletes. It is deleteLater and not delete because Qt's dispatch still uses the
        // object after the method has returned.
        if (--FObject.FActiveCalls == 0 && FObject.FReleased) FObject.deleteLater();
    }
    // A copy would lower the count twice for one raise.
    TCallScope(const TCallScope&) = delete;
    TCallScope& operator=(const TCallScope&) = delete;

private:
    TDBusAutomationObject& FObject;
};

TDBusAutomationObject::TDBusAutomationObject(QString owner) : FOwner(std::move(owner)) {
    // As a child of this object the adaptor is found by registerObject with ExportAdaptors, and it
    // is deleted with its parent.
    new TNimDataUiAdaptor(this);
}

void TDBusAutomationObject::ReleaseLater() {
    // A running call reads this flag in its TCallScope when it ends. With no call running nobody
    // would look, so the deletion is then requested here.
    FReleased = true;
    // Deleted after the call being answered, which may be a call of this object.
    if (FActiveCalls == 0) deleteLater();
}

bool TDBusAutomationObject::CallerIsOwner() {
    // A call from inside the process carries no message and passes. For a bus call service() is
    // the unique name that the bus gave the sender.
    if (!calledFromDBus() || message().service() == FOwner) return true;
    sendErrorReply(QDBusError::AccessDenied, "The automation object belongs to another client");
    return false;
}

bool TDBusAutomationObject::CallerIsProcess(uint32_t pid) {
    if (!calledFromDBus()) return true;
    if (!FOwnerPid) {
        // The callers check CallerIsOwner first, so the sender asked about is the owner and the
        // answer holds for the life of the object.
        const QDBusReply<uint> reply = connection().interface()->servicePid(message().service());
        // The outer optional tells whether the bus was asked, the inner one whether it knew. Both
        // arms are std::optional<uint32_t>, so a failed answer fills the outer one with an empty
        // inner one and is not asked for again; assigning a bare std::nullopt would clear the
        // outer one.
        FOwnerPid = reply.isValid() ? std::optional<uint32_t>(reply.value()) : std::nullopt;
    }
    if (!*FOwnerPid || **FOwnerPid == pid) return true;
    sendErrorReply(QDBusError::AccessDenied, QString("A client registers and unregisters only for its own process "
                                                     "(%1), not for process %2")
                                                 .arg(**FOwnerPid)
                                                 .arg(pid));
    return false;
}

std::optional<TGUID> TDBusAutomationObject::GuidArgument(const QByteArray& bytes) {
    std::optional<TGUID> guid = GuidFromDBus(bytes);
    if (!guid && calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs,
                       QString("A GUID is 16 bytes in the Windows layout; %1 bytes were given").arg(bytes.size()));
    return guid;
}

std::optional<OleVariant> TDBusAutomationObject::VariantArgument(const QDBusVariant& value, const char* name) {
    std::optional<OleVariant> v = VariantFromDBus(value);
    if (!v && calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs,
                       QString("%1: a variant of D-Bus type \"%2\" is not supported (string, int32, double, "
                               "or the empty variant as an empty \"av\")")
                           .arg(name, value.variant().metaType().name()));
    return v;
}

bool TDBusAutomationObject::ResponseFits(const OleVariant& response) {
    // Only text counts; a number or the empty variant gives 0 and fits. The limit is 134217728 -
    // 65536 = 134152192 bytes, and a response of exactly that size passes. The check comes after
    // the request has run, so its effects stand even when the client gets the error.
    const size_t bytes = VariantTextBytes(response);
    if (bytes <= MaxMessageTextBytes) return true;
    if (calledFromDBus())
        sendErrorReply(QDBusError::LimitsExceeded,
                       QString("The response of %1 bytes is larger than the bus carries in one message (%2 bytes)")
                           .arg(bytes)
                           .arg(MaxMessageTextBytes));
    return false;
}

double TDBusAutomationObject::Version() {
    TCallScope scope(*this);
    if (!CallerIsOwner()) return 0;
    return FNimDataUi.Version();
}

int TDBusAutomationObject::RegisterClient(const QByteArray& AUID, int ProcessId, QByteArray& AUIDOut) {
    TCallScope scope(*this);
    // Gives the out argument a value for the early returns below.
    AUIDOut = AUID;
    if (!CallerIsOwner()) return 0;
    std::optional<TGUID> uid = GuidArgument(AUID);
    if (!uid || !CallerIsProcess(static_cast<uint32_t>(ProcessId))) return 0;
    const int32_t result = FNimDataUi.RegisterClient(*uid, ProcessId);
    // Taken from uid and not from AUID, so that a GUID changed by the registration reaches the
    // client.
    AUIDOut = GuidToDBus(*uid);
    return result;
}

int TDBusAutomationObject::UnRegisterClient(const QByteArray& AUID) {
    TCallScope scope(*this);
    if (!CallerIsOwner()) return 0;
    std::optional<TGUID> uid = GuidArgument(AUID);
    if (!uid) return 0;
    // This call carries no process id, so the one stored with the registered client is compared. A
    // GUID without an entry skips the check and is left to FNimDataUi.
    if (const TClientCollectionItem* item = ClientCollection().GetItemForUID(*uid))
        if (!CallerIsProcess(static_cast<uint32_t>(item->PID()))) return 0;
    return FNimDataUi.UnRegisterClient(*uid);
}

std::optional<TDBusAutomationObject::TRequestArguments> TDBusAutomationObject::RequestArguments(
    const QByteArray& AUID, const QDBusVariant& Request, const QDBusVariant& Response, const QDBusVariant& Path) {
    if (!CallerIsOwner()) return std::nullopt;
    std::optional<TGUID> uid = GuidArgument(AUID);
    if (!uid) return std::nullopt;
    // The conversions form a chain because one call can take only one error reply. When Request
    // fails, Response and Path are not converted at all, and the test of path below catches the
    // failure of any of the three.
    std::optional<OleVariant> request = VariantArgument(Request, "Request");
    std::optional<OleVariant> response = request ? VariantArgument(Response, "Response") : std::nullopt;
    std::optional<OleVariant> path = response ? VariantArgument(Path, "Path") : std::nullopt;
    if (!path) return std::nullopt;
    return TRequestArguments{*uid, std::move(*request), std::move(*response), std::move(*path)};
}

int TDBusAutomationObject::ProcessRequest(const QByteArray& AUID, int AppHandle, const QDBusVariant& Request,
                                          const QDBusVariant& Response, const QDBusVariant& Path,
                                          QDBusVariant& ResponseOut) {
    TCallScope scope(*this);
    ResponseOut = Response;
    std::optional<TRequestArguments> a = RequestArguments(AUID, Request, Response, Path);
    if (!a) return 0;
    // a->Response goes in with the client's value and is read back afterwards as the answer. If
    // the client releases the object during this call, scope keeps it alive until the method
    // returns.
    const int32_t result = FNimDataUi.ProcessRequest(a->Uid, AppHandle, a->Request, a->Response, a->Path);
    if (!ResponseFits(a->Response)) return 0;
    ResponseOut = VariantToDBus(a->Response);
    return result;
}

int TDBusAutomationObject::ProcessInformation(const QByteArray& AUID, const QDBusVariant& Request,
                                              const QDBusVariant& Response, const QDBusVariant& Path,
                                              QDBusVariant& ResponseOut) {
    TCallScope scope(*this);
    ResponseOut = Response;
    std::optional<TRequestArguments> a = RequestArguments(AUID, Request, Response, Path);
    if (!a) return 0;
    // The same path as in ProcessRequest, but without an AppHandle.
    const int32_t result = FNimDataUi.ProcessInformation(a->Uid, a->Request, a->Response, a->Path);
    if (!ResponseFits(a->Response)) return 0;
    ResponseOut = VariantToDBus(a->Response);
    return result;
}

TDBusClassFactory::TDBusClassFactory(QDBusConnection bus, QObject* parent)
    : QObject(parent), FBus(std::move(bus)) {
    // The watch list starts empty; CreateInstance adds the owners' names and OwnerLeft removes
    // them.
    FWatcher.setConnection(FBus);
    FWatcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    new TClassFactoryAdaptor(this);
    connect(&FWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &TDBusClassFactory::OwnerLeft);
    // The bus library's own notice that the connection is gone.
    FBus.connect(QString(), "/org/freedesktop/DBus/Local", "org.freedesktop.DBus.Local", "Disconnected", this,
                 SLOT(BusDisconnected()));
}

TDBusClassFactory::~TDBusClassFactory() {
    // Only the exports are undone here. The objects go with the map, deleted directly by their
    // unique_ptrs and without a LastReleased signal.
    for (const auto& [path, object] : FObjects) FBus.unregisterObject(path);
    FBus.unregisterObject(ClassFactoryPath);
}

bool TDBusClassFactory::Register(QString* error) {
    if (FBus.registerObject(ClassFactoryPath, this, QDBusConnection::ExportAdaptors)) return true;
    if (error) *error = QString("The path %1 is taken on the bus connection").arg(ClassFactoryPath);
    return false;
}

QDBusObjectPath TDBusClassFactory::CreateInstance() {
    // An object made from inside the process gets an empty owner, and no name is watched for it.
    const QString owner = calledFromDBus() ? message().service() : QString();
    // The number is used up even when the export fails, so a factory gives out no path twice:
    // /NimDataUi/Object/1, then /NimDataUi/Object/2.
    const QString path = ObjectPathPrefix + QString::number(FNextObject++);
    auto object = std::make_unique<TDBusAutomationObject>(owner);
    // The object enters the map only once it is exported. On failure the unique_ptr deletes it and
    // the map stays as it was.
    if (!FBus.registerObject(path, object.get(), QDBusConnection::ExportAdaptors)) {
        sendErrorReply(QDBusError::Failed, "The automation object could not be exported at " + path);
        return {};
    }
    FObjects.emplace(path, std::move(object));
    // One watch serves all objects of an owner. It stays when they are released one by one and
    // ends in OwnerLeft.
    if (!owner.isEmpty() && !FWatcher.watchedServices().contains(owner)) {
        FWatcher.addWatchedService(owner);
        // A client that left before the watch began sends no notice: look once more.
        if (!FBus.interface()->isServiceRegistered(owner).value()) {
            // Runs from the event loop after this call has returned. Done directly, it would
            // remove the object before its path is returned and could emit LastReleased inside
            // CreateInstance.
            QTimer::singleShot(0, this, [this, owner] { OwnerLeft(owner); });
        }
    }
    return QDBusObjectPath(path);
}

void TDBusClassFactory::ReleaseInstance(const QDBusObjectPath& Object) {
    // A path that was already released is no longer in the map, so a second release gets
    // UnknownObject.
    auto it = FObjects.find(Object.path());
    if (it == FObjects.end()) {
        sendErrorReply(QDBusError::UnknownObject, "No automation object at " + Object.path());
        return;
    }
    if (calledFromDBus() && it->second->Owner() != message().service()) {
        sendErrorReply(QDBusError::AccessDenied, "The automation object belongs to another client");
        return;
    }
    Release(it);
}

void TDBusClassFactory::OwnerLeft(const QString& owner) {
    FWatcher.removeWatchedService(owner);
    for (auto it = FObjects.begin(); it != FObjects.end();) {
        // Taken before Release, which erases `it`; erasing from a std::map leaves the other
        // iterators valid.
        auto next = std::next(it);
        if (it->second->Owner() == owner) Release(it);
        it = next;
    }
}

void TDBusClassFactory::BusDisconnected() {
    // Every client has left with the bus.
    while (!FObjects.empty()) Release(FObjects.begin());
    // Comes last, so a listener finds ObjectCount() at 0. If there were objects, LastReleased was
    // emitted before it.
    emit BusLost();
}

void TDBusClassFactory::Release(std::map<QString, std::unique_ptr<TDBusAutomationObject>>::iterator it) {
    // The order matters. Off the bus first, so that no new call arrives; then release() takes the
    // object from the map's unique_ptr, since erase would otherwise delete it at once, perhaps in
    // the middle of a call. LastReleased follows the erase, so ObjectCount() is already 0 when it
    // is emitted.
    FBus.unregisterObject(it->first);
    it->second.release()->ReleaseLater();
    FObjects.erase(it);
    if (FObjects.empty()) emit LastReleased();
}
