#pragma once
// The bare peer of the bus benchmark: the method of the server's interface, answering with the
// response it was given. In a header of its own so that its moc output is compiled apart from the
// benchmark's code.

#include <QByteArray>
#include <QDBusVariant>
#include <QObject>

class TEcho : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "NimDataUi.INimDataUi")
public slots:
    int ProcessRequest(const QByteArray& AUID, int AppHandle, const QDBusVariant& Request,
                       const QDBusVariant& Response, const QDBusVariant& Path, QDBusVariant& ResponseOut) {
        Q_UNUSED(AUID);
        Q_UNUSED(AppHandle);
        Q_UNUSED(Request);
        Q_UNUSED(Path);
        ResponseOut = Response;
        return 1;
    }
};
