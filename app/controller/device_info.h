#pragma once
// The device-information JSON sent towards the web page ("SendUpdateInfo"): which link sends
// it, whether that link has a mouse, its battery, and the program's and machine's identity.

#include "core/settings.h"

#include <QJsonObject>
#include <QString>

#include <string>

struct DeviceInfoInput {
    QString type;       // "usb" or "ble": the link that sends it
    bool connected = false;
    int battery = 0;    // percent
    QString cpuId;      // the machine's CPU id ("123456" when the system gave none)
    QString macAddress;
};

// The object, with "sn", "mkeyUrl" and "mkeySpeech" read from the settings. Without a stored
// serial number "sn" is the product word and the CPU id joined by a hyphen.
QJsonObject deviceInfoObject(const DeviceInfoInput &input);

// The object in Qt's indented JSON format, UTF-8: the text the controller emits.
std::string deviceInfoJson(const DeviceInfoInput &input);

// deviceInfoJson, built again only when its input or the settings changed: the device ticks
// send the same text every two seconds.
class DeviceInfoText {
public:
    const std::string &json(const DeviceInfoInput &input);

private:
    bool m_built = false;
    DeviceInfoInput m_input;
    SettingsStamp m_stamp;
    std::string m_text;
};
