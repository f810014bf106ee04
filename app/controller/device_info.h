#pragma once
// The device-information JSON sent towards the web page ("SendUpdateInfo"): which link sends
// it, whether that link has a mouse, its battery, and the program's and machine's identity.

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
