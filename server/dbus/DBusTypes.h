#pragma once
// How the automation types travel over D-Bus, the names of the services, paths and interfaces, and
// the exception a client sees for a bus error.

#include "platform/exception.h"
#include "platform/guid.h"
#include "platform/variant.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusVariant>
#include <QString>

#include <optional>
#include <string>

inline constexpr char NimDataUiInterfaceName[] = "NimDataUi.INimDataUi";
inline constexpr char ClassFactoryInterfaceName[] = "NimDataUi.IClassFactory";
inline constexpr char ClassFactoryPath[] = "/NimDataUi/ClassFactory";
// Automation objects are "<ObjectPathPrefix><n>", n counting from 1 per server process.
inline constexpr char ObjectPathPrefix[] = "/NimDataUi/Object/";

// A GUID as 16 bytes in the Windows in-memory layout.
QByteArray GuidToDBus(const TGUID& guid);
// std::nullopt unless `bytes` holds exactly 16 bytes.
std::optional<TGUID> GuidFromDBus(const QByteArray& bytes);

// The empty variant travels as a variant holding an empty array of variants ("av"); a string as
// "s", an integer as "i", a double as "d".
QDBusVariant VariantToDBus(const OleVariant& value);
// std::nullopt for any other D-Bus type (a non-empty array, a structure, a boolean, ...).
std::optional<OleVariant> VariantFromDBus(const QDBusVariant& value);

// The most text bytes that the variants of one call or answer may carry: the bus's largest message
// (128 MiB) less room for the header and the other arguments. A larger message would not be
// refused but would cut its sender off the bus.
inline constexpr size_t MaxMessageTextBytes = (size_t{1} << 27) - (size_t{1} << 16);

// The bytes that a variant's text takes in a message (0 for numbers and the empty variant).
inline size_t VariantTextBytes(const OleVariant& value) {
    const std::string* text = value.StringPtr();
    return text ? text->size() : 0;
}

// Lets `bus` hold received messages up to the bus's largest message size before it stops reading.
// The bus library stops reading a connection once its received messages pass a limit (63 MB by
// default) and starts again from the thread that frees them, which the Qt event dispatcher of the
// connection's own thread never notices: a single large request or response would stall the
// connection for good.
void AllowLargeMessages(const QDBusConnection& bus);

// A failed call through the bus: the bus's error text as message, its error name beside it.
class EOleSysError : public Exception {
public:
    EOleSysError(const std::string& message, std::string errorName)
        : Exception(message), ErrorName(std::move(errorName)) {}
    explicit EOleSysError(const QDBusError& error)
        : EOleSysError(error.message().toStdString(), error.name().toStdString()) {}
    std::string ErrorName;
};
