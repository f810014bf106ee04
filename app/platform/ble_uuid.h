#pragma once
// UUID strings as BlueZ writes them ("6e400003-b5a3-f393-e0a9-e50e24dcc9b8").

#include <QByteArray>
#include <QString>

namespace platform {

// The 16 bytes of a UUID string, most significant first, and its 16-bit form when it is one
// of the Bluetooth base UUIDs (0000xxxx-0000-1000-8000-00805f9b34fb), else 0. False (and
// nothing written) when the text is not a UUID.
bool parseBleUuid(const QString &text, QByteArray *bytes, quint16 *uuid16);

} // namespace platform
