#pragma once
// The Bluetooth LE mouse as the tests play it: its notifications (control, identity and audio
// packets) and a scripted kit with one paired, connected mouse that offers the mouse's
// service, its notify characteristic (last UUID byte 0xB8) and, unless told otherwise, its
// write characteristic (0xB9).

#include "platform/fake/scripted_ble_kit.h"

#include <QByteArray>
#include <QString>

namespace blemouse {

inline const QString kAddress = QStringLiteral("C18800000001");

// A 16-byte control packet: the event code at byte 5, byte 3 a battery level, byte 4 a DPI level.
inline QByteArray control(int code, int byte3 = 0, int byte4 = 0)
{
    QByteArray p(16, '\0');
    p[3] = char(byte3);
    p[4] = char(byte4);
    p[5] = char(code);
    return p;
}

// A 16-byte identity packet: 0x0A 0x0A, then `rest` (zero-padded).
inline QByteArray identity(const QByteArray &rest)
{
    QByteArray p = QByteArray("\x0A\x0A", 2) + rest;
    p.resize(16);
    return p;
}

// A characteristic with a 128-bit UUID ending in `last`.
inline platform::BleGattCharacteristic characteristic(unsigned char last, const QString &handle)
{
    platform::BleGattCharacteristic c;
    c.isLongUuid = true;
    c.uuid = QByteArray(15, '\x11') + char(last);
    c.handle = handle;
    return c;
}

// One paired, connected, present mouse named "pOmrel" at `address`.
inline void scriptMouse(platform::ScriptedBleKit &kit, const QString &address = kAddress, bool withWrite = true)
{
    kit.setPresent({{address, QStringLiteral("pOmrel"), true}});
    kit.setPaired({{address, QStringLiteral("pOmrel"), true}});
    kit.stateAfter[address] = platform::ScriptedBleKit::kStateConnected;
    kit.services = {{0x180F, QStringLiteral("battery")}, {0xFFF0, QStringLiteral("mouse")}};
    kit.characteristics = {characteristic(0xB8, QStringLiteral("notify"))};
    if (withWrite)
        kit.characteristics << characteristic(0xB9, QStringLiteral("write"));
}

// The ten bytes of a device command as written to the mouse, in hex.
inline QString commandHex(int a, int b, int c)
{
    QByteArray bytes(10, '\0');
    bytes[0] = 0x0A;
    bytes[1] = char(a);
    bytes[2] = char(b);
    bytes[3] = char(c);
    return QString::fromLatin1(bytes.toHex());
}

} // namespace blemouse
