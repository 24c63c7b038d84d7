/*
 * Converts GUIDs and variants between the program's types and those of D-Bus, and raises the
 * receive limit of a bus connection. Server and client both use these conversions, so a change to
 * one direction needs the matching change in the other. A value that can't be converted comes back
 * as std::nullopt, and the caller turns that into an error reply or an exception.
 */
#include "server/dbus/DBusTypes.h"

#include <dlfcn.h>

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QStringDecoder>
#include <QVariantList>

QByteArray GuidToDBus(const TGUID& guid) {
    const GuidBytes bytes = GuidToBytes(guid);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

std::optional<TGUID> GuidFromDBus(const QByteArray& bytes) {
    if (bytes.size() != 16) return std::nullopt;
    return GuidFromBytes(reinterpret_cast<const uint8_t*>(bytes.constData()));
}

QDBusVariant VariantToDBus(const OleVariant& value) {
    switch (value.VarType()) {
        case TVarType::varString: {
            // A leading byte-order mark is text like any other: the peer gets every byte.
            QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
            return QDBusVariant(QString(decoder(QByteArrayView(*value.StringPtr()))));
        }
        case TVarType::varInteger: return QDBusVariant(QVariant::fromValue<qint32>(value.AsInteger()));
        case TVarType::varDouble: return QDBusVariant(QVariant::fromValue<double>(value.AsDouble()));
        case TVarType::varEmpty: break;
    }
    return QDBusVariant(QVariant::fromValue(QVariantList()));
}

std::optional<OleVariant> VariantFromDBus(const QDBusVariant& value) {
    const QVariant& v = value.variant();
    // The type must match exactly: a boolean or a 64-bit integer is not converted to a near type
    // but gives std::nullopt.
    switch (v.metaType().id()) {
        case QMetaType::QString: return OleVariant(v.toString().toStdString());
        case QMetaType::Int: return OleVariant(static_cast<int32_t>(v.toInt()));
        case QMetaType::Double: return OleVariant(v.toDouble());
        case QMetaType::QVariantList:
            if (v.toList().isEmpty()) return OleVariant();
            break;
        default:
            if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
                // An array the bus library did not unpack: only the empty "av" is a value.
                const QDBusArgument arg = v.value<QDBusArgument>();
                // Tested before the array is opened, so a structure or an array of another element
                // type is refused unread.
                if (arg.currentSignature() != "av") break;
                arg.beginArray();
                const bool empty = arg.atEnd();
                arg.endArray();
                if (empty) return OleVariant();
            }
            break;
    }
    return std::nullopt;
}

void AllowLargeMessages(const QDBusConnection& bus) {
    // Above the bus library's largest message (128 MiB), so one message never stops reading.
    constexpr long MaxReceivedBytes = 1L << 30;
    using SetMaxReceivedSize = void (*)(void* connection, long size);
    // Looked up once, among the libraries already loaded, so the program needs no link to the bus
    // library itself. If the function is not found, the connection keeps its limit. The new limit
    // of 1073741824 bytes is eight times the largest message.
    static const auto setMax =
        reinterpret_cast<SetMaxReceivedSize>(::dlsym(RTLD_DEFAULT, "dbus_connection_set_max_received_size"));
    if (setMax && bus.isConnected() && bus.internalPointer()) setMax(bus.internalPointer(), MaxReceivedBytes);
}
