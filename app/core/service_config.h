#pragma once
// Hosts, ports and credentials of the cloud services. They are configuration, never
// built in: one INI file, "services.ini", in the data folder (next to setting.ini).
//
// Keys are "group/name", for example "dictation/host" or "sn/base_url". A host may
// carry a port ("127.0.0.1:8443"), so tests can point every client at a loopback fake.
// Values are never logged: a missing value is reported by its key only.

#include <QString>
#include <QStringList>
#include <optional>

namespace ServiceConfig {

// The file read by the functions below.
QString filePath();

// Every key the program reads, "group/name", in the order of the example file.
const QStringList &knownKeys();

// One value as the file gives it. A value is one text: an unquoted value that the INI reader
// would turn into a list (a ",") or cut at a ";" that is not a comment (one after white
// space is) is invalid, and must be written in double quotes.
struct Reading {
    enum Status { Missing, Invalid, Present };
    Status status = Missing;
    QString value; // empty unless Present
    QString why;   // what is wrong with an invalid value, never the value itself
};
Reading read(const QString &key);

// The value, or an empty string when the key is absent or its value invalid.
QString value(const QString &key);

// The value; when absent, empty or invalid, logs one clear line naming the feature and the
// key (never a value) and returns nullopt, so the feature fails instead of the program.
std::optional<QString> require(const QString &key, const char *feature);

// Like require, for a host: the value must be a host name, an IPv4 literal or a bracketed
// IPv6 literal, with an optional ":port" (1..65535). A value that is not is refused with one
// log line naming the key (never the value) and nullopt.
std::optional<QString> requireHost(const QString &key, const char *feature);

// Splits "host", "host:port", "[v6]" or "[v6]:port"; the port is defaultPort when absent
// (the returned IPv6 host has no brackets). Returns false for anything else: white space or
// control characters, a path, query, fragment or user part, a second colon, a malformed
// name or address, a port that is not 1..65535.
bool splitHostPort(const QString &hostAndPort, quint16 defaultPort, QString *host, quint16 *port);

} // namespace ServiceConfig
