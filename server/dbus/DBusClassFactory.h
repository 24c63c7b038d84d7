#pragma once
// The class object of the served class on the bus, and the automation objects it creates.
//
// Every CreateInstance makes a new automation object at a path of its own; all of them work on the
// one client registry of the process. An object belongs to the connection that created it: only
// that connection may call or release it, and when the connection leaves the bus (its program
// ended or crashed) its objects count as released. All calls arrive on the main thread's event
// loop.

#include "server/ComNimDataUi.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>

#include <map>
#include <memory>

class TDBusAutomationObject : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    explicit TDBusAutomationObject(QString owner);
    const QString& Owner() const { return FOwner; }
    // Deletes the object once no call of it is running: a call may wait in a nested event loop (a
    // message box) while its client releases the object or leaves the bus.
    void ReleaseLater();

    // The methods of the generated adaptor, as they arrive from the bus.
    double Version();
    int RegisterClient(const QByteArray& AUID, int ProcessId, QByteArray& AUIDOut);
    int UnRegisterClient(const QByteArray& AUID);
    int ProcessRequest(const QByteArray& AUID, int AppHandle, const QDBusVariant& Request,
                       const QDBusVariant& Response, const QDBusVariant& Path, QDBusVariant& ResponseOut);
    int ProcessInformation(const QByteArray& AUID, const QDBusVariant& Request, const QDBusVariant& Response,
                           const QDBusVariant& Path, QDBusVariant& ResponseOut);

private:
    struct TRequestArguments {
        TGUID Uid;
        OleVariant Request;
        OleVariant Response;
        OleVariant Path;
    };
    // The checked arguments of a request call; std::nullopt after an error reply.
    std::optional<TRequestArguments> RequestArguments(const QByteArray& AUID, const QDBusVariant& Request,
                                                      const QDBusVariant& Response, const QDBusVariant& Path);
    bool CallerIsOwner();
    // False after an error reply when the bus names the caller's process and it is not `pid`: a
    // client registers and unregisters only for its own process. Connections whose process the
    // bus can't tell (TCP) pass.
    bool CallerIsProcess(uint32_t pid);
    std::optional<TGUID> GuidArgument(const QByteArray& bytes);
    std::optional<OleVariant> VariantArgument(const QDBusVariant& value, const char* name);
    // False after an error reply when the response is too large to send over the bus.
    bool ResponseFits(const OleVariant& response);

    friend class TCallScope;

    QString FOwner;
    std::optional<std::optional<uint32_t>> FOwnerPid;  // asked of the bus once
    TNimDataUi FNimDataUi;
    int FActiveCalls = 0;
    bool FReleased = false;
};

class TDBusClassFactory : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    explicit TDBusClassFactory(QDBusConnection bus, QObject* parent = nullptr);
    ~TDBusClassFactory() override;

    // Exports the class object at its path; false with the reason in `error` when the path is taken.
    bool Register(QString* error = nullptr);

    // Automation objects alive.
    int ObjectCount() const { return static_cast<int>(FObjects.size()); }

    // The methods of the generated adaptor.
    QDBusObjectPath CreateInstance();
    void ReleaseInstance(const QDBusObjectPath& Object);

signals:
    // The last automation object was released (by its client or by its client leaving the bus).
    void LastReleased();
    // The connection to the bus is lost; every object was released before.
    void BusLost();

private slots:
    void BusDisconnected();

private:
    void OwnerLeft(const QString& owner);
    void Release(std::map<QString, std::unique_ptr<TDBusAutomationObject>>::iterator it);

    QDBusConnection FBus;
    QDBusServiceWatcher FWatcher;
    std::map<QString, std::unique_ptr<TDBusAutomationObject>> FObjects;  // by object path
    quint64 FNextObject = 1;
};
