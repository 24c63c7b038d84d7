/*
 * Gives a client an INimDataUi whose calls run in a server process on the session bus or on the
 * bus of another machine. CreateOn asks the class object of the server for a new automation object
 * and wraps its path in a TNimDataUiProxy, which releases the object when it is destroyed. Each
 * method converts its arguments, sends the call, blocks until the reply is there and converts the
 * results back. Failures reach the caller as EOleSysError, whether they come from the bus, the
 * server or the checks made here.
 */
#include "server/dbus/NimDataUi_TLB.h"

#include "platform/registry.h"
#include "server/dbus/DBusTypes.h"
#include "server/dbus/classfactory_proxy.h"
#include "server/dbus/nimdataui_proxy.h"

#include <QDBusConnection>
#include <QDBusObjectPath>

#include <climits>

namespace {

// A call through the bus waits as long as the server works on it: a plug-in may show dialogs.
constexpr int CallTimeoutMs = INT_MAX;

// Expects a finished call, since a pending one does not count as an error and would pass. It also
// catches a reply whose types differ from those in the template arguments, because Qt turns such a
// reply into an error.
template <typename Reply>
void Check(const Reply& reply) {
    if (reply.isError()) throw EOleSysError(reply.error());
}

OleVariant ResponseFromDBus(const QDBusVariant& value) {
    // A type that OleVariant has no form for is raised under the bus's own InvalidSignature name,
    // so callers handle it like any other bus error.
    std::optional<OleVariant> v = VariantFromDBus(value);
    if (!v)
        throw EOleSysError(std::string("The server answered with a variant of type \"") +
                               QString(value.variant().metaType().name()).toStdString() + "\"",
                           QDBusError::errorString(QDBusError::InvalidSignature).toStdString());
    return std::move(*v);
}

// Raises instead of sending a call whose variants are too large for one message of the bus.
void CheckCallSize(const OleVariant& Request, const OleVariant& Response, const OleVariant& Path) {
    // The three texts share one message, so their sum counts. Three texts of 50000000 bytes would
    // each fit alone, but their 150000000 bytes are above the limit of 134152192.
    const size_t bytes = VariantTextBytes(Request) + VariantTextBytes(Response) + VariantTextBytes(Path);
    if (bytes > MaxMessageTextBytes)
        throw EOleSysError("The call's texts of " + std::to_string(bytes) +
                               " bytes are larger than the bus carries in one message (" +
                               std::to_string(MaxMessageTextBytes) + " bytes)",
                           QDBusError::errorString(QDBusError::LimitsExceeded).toStdString());
}

// An automation object in a server process, reached through its unique bus name so that a call
// never starts a new server that doesn't know the object.
class TNimDataUiProxy final : public INimDataUi {
public:
    TNimDataUiProxy(const QDBusConnection& bus, const QString& owner, const QString& path)
        : FFactory(owner, ClassFactoryPath, bus), FObject(owner, path, bus), FPath(path) {
        // Without this, calls would fail after the default time limit of the bus library, although
        // the server is still working. INT_MAX is the value that libdbus takes as no limit.
        FFactory.setTimeout(CallTimeoutMs);
        FObject.setTimeout(CallTimeoutMs);
    }

    // Waits for the reply but does not pass it to Check, which could throw out of a destructor.
    ~TNimDataUiProxy() override {
        // A server that is gone has released the object already.
        FFactory.ReleaseInstance(QDBusObjectPath(FPath)).waitForFinished();
    }

    double Version() override {
        QDBusPendingReply<double> r = FObject.Version();
        r.waitForFinished();
        Check(r);
        return r.value();
    }

    int32_t RegisterClient(TGUID& AUID, int32_t ProcessId) override {
        QDBusPendingReply<int, QByteArray> r = FObject.RegisterClient(GuidToDBus(AUID), ProcessId);
        r.waitForFinished();
        Check(r);
        // The server sends the GUID back as the second value. If it is not 16 bytes long, AUID
        // keeps its value and the result is still returned.
        if (std::optional<TGUID> uid = GuidFromDBus(r.argumentAt<1>())) AUID = *uid;
        return r.argumentAt<0>();
    }

    int32_t UnRegisterClient(const TGUID& AUID) override {
        QDBusPendingReply<int> r = FObject.UnRegisterClient(GuidToDBus(AUID));
        r.waitForFinished();
        Check(r);
        return r.value();
    }

    int32_t ProcessRequest(const TGUID& AUID, int32_t AppHandle, const OleVariant& Request, OleVariant& Response,
                           const OleVariant& Path) override {
        // Response travels in both directions, so its old text counts here as well. Each failure
        // throws before the assignment below, and the caller's Response then keeps its old value.
        CheckCallSize(Request, Response, Path);
        QDBusPendingReply<int, QDBusVariant> r = FObject.ProcessRequest(
            GuidToDBus(AUID), AppHandle, VariantToDBus(Request), VariantToDBus(Response), VariantToDBus(Path));
        r.waitForFinished();
        Check(r);
        Response = ResponseFromDBus(r.argumentAt<1>());
        return r.argumentAt<0>();
    }

    int32_t ProcessInformation(const TGUID& AUID, const OleVariant& Request, OleVariant& Response,
                               const OleVariant& Path) override {
        // The same steps and the same rule for Response as in ProcessRequest; only AppHandle is
        // not sent.
        CheckCallSize(Request, Response, Path);
        QDBusPendingReply<int, QDBusVariant> r = FObject.ProcessInformation(
            GuidToDBus(AUID), VariantToDBus(Request), VariantToDBus(Response), VariantToDBus(Path));
        r.waitForFinished();
        Check(r);
        Response = ResponseFromDBus(r.argumentAt<1>());
        return r.argumentAt<0>();
    }

private:
    TClassFactoryDBusProxy FFactory;
    TNimDataUiDBusProxy FObject;
    QString FPath;
};

std::shared_ptr<INimDataUi> CreateOn(const QDBusConnection& bus, const TCoClassInfo& cls) {
    if (!bus.isConnected()) throw EOleSysError(bus.lastError());
    // Done before the first call, so that the connection can take a large response from the start.
    AllowLargeMessages(bus);
    // The class object is addressed by its well-known name, the ProgID, as the server's unique
    // name is not known yet.
    TClassFactoryDBusProxy factory(QString::fromStdString(cls.ProgID()), ClassFactoryPath, bus);
    factory.setTimeout(CallTimeoutMs);
    QDBusPendingReply<QDBusObjectPath> r = factory.CreateInstance();
    r.waitForFinished();
    Check(r);
    // The sender of the reply is the unique name of the server that made the object; the proxy
    // calls that name from here on, not the ProgID.
    return std::make_shared<TNimDataUiProxy>(bus, r.reply().service(), r.value().path());
}

}  // namespace

// The library name and the class name joined by a dot. CreateOn uses the result as a bus name, so
// a change here must match the name that the server takes on the bus.
std::string TCoClassInfo::ProgID() const { return std::string(NimDataUiLibraryName) + "." + std::string(Name); }

std::shared_ptr<INimDataUi> CreateComObject(const TCoClassInfo& cls) { return CreateOn(QDBusConnection::sessionBus(), cls); }

std::shared_ptr<INimDataUi> CreateRemoteComObject(const TCoClassInfo& cls, const std::string& machineName) {
    const std::optional<std::string> address =
        TRegistry(TRegistryRoot::HKEY_LOCAL_MACHINE).ReadValue(RemoteBusKey, machineName);
    // An empty address is treated like a missing one.
    if (!address || address->empty())
        throw EOleSysError("The machine \"" + machineName + "\" is unknown: no bus address under HKEY_LOCAL_MACHINE\\" +
                               RemoteBusKey,
                           "NimDataUi.Error.UnknownMachine");
    const QString a = QString::fromStdString(*address);
    // connectToBus returns the existing connection when the name is already in use. As the name is
    // built from the address, later calls share one connection, even for two machine names with
    // the same address.
    const QString name = "NimDataUi remote bus " + a;
    QDBusConnection bus = QDBusConnection::connectToBus(a, name);
    if (!bus.isConnected()) {
        // A connection that failed or was lost stays under its name: drop it and try afresh, and
        // drop a failed one again so that the next call tries too.
        QDBusConnection::disconnectFromBus(name);
        bus = QDBusConnection::connectToBus(a, name);
        if (!bus.isConnected()) {
            const QDBusError error = bus.lastError();
            QDBusConnection::disconnectFromBus(name);
            throw EOleSysError(error);
        }
    }
    return CreateOn(bus, cls);
}
