// libFuzzer target: the UUID strings BlueZ hands the Bluetooth LE kit. Any text is accepted
// or refused without fault; an accepted one gives back its own 16 bytes, and a 16-bit form
// only for the Bluetooth base UUID.
#include "platform/ble_uuid.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QByteArray bytes;
    quint16 uuid16 = 0;
    if (!platform::parseBleUuid(text, &bytes, &uuid16))
        return 0;
    if (bytes.size() != 16 || bytes.toHex() != text.toLatin1().toLower().replace('-', ""))
        std::abort();
    if (uuid16 != 0 && !text.toLower().endsWith(QLatin1String("-0000-1000-8000-00805f9b34fb")))
        std::abort();
    return 0;
}
