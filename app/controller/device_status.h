#pragma once
// Small rules of the controller's device ticks, kept apart from the controller so they can
// be checked on their own.

#include <QString>

// Re-applies the offline tray icon now and then while no mouse is present. One ticker per
// absent case (Bluetooth mouse lost, no Bluetooth mouse paired, no USB mouse); all of them
// share the controller's offline-icon count, which a connection resets to 0. Each absent tick
// advances the ticker by 3; past its limit the icon is applied again and the count grows, and
// once the count reaches 2 the ticker rests, so the icon is applied at most twice between
// two connections. The ticker itself is never reset.
class OfflineIconTicker {
public:
    static constexpr int kBleLostLimit = 200;
    static constexpr int kBleUnpairedLimit = 200;
    static constexpr int kUsbAbsentLimit = 150;
    static constexpr int kMaxOfflineIcons = 2;

    explicit constexpr OfflineIconTicker(int limit) : m_limit(limit) {}

    // One absent tick. Returns true when the offline icon is to be applied again now; then
    // *offlineIconCount has already grown by one.
    bool tick(int *offlineIconCount);

    int value() const { return m_value; }

private:
    int m_limit;
    int m_value = 0;
};

// The battery level below which the user is told to charge the mouse.
inline constexpr int kLowBatteryPercent = 20;

// What one link knows about its mouse.
struct LinkBattery {
    bool hasMouse = false;
    int level = 0; // percent
};

// Whether the battery tick warns: the level judged is that of the link that has the mouse
// (Bluetooth first: a connected Bluetooth mouse takes precedence over the USB receiver). No
// mouse on either link, no warning.
bool isBatteryLow(const LinkBattery &usb, const LinkBattery &ble);

// What the USB check tick does with the serial text the link reports, given the stored one
// (setting "device_serial_num"). The text is trimmed first: the maker layout's begins with
// two line feeds.
struct SerialCheck {
    bool askLink = false;  // send the link's serial request
    QString store;         // not empty: store this serial and make it the one in use
    bool replaced = false; // it replaces a stored serial: ask the mouse for its battery too
};
// Without a stored serial, only a text of more than kMinSerialLength characters is taken;
// a stored one is replaced by any other text the mouse reports.
inline constexpr int kMinSerialLength = 12;
SerialCheck checkUsbSerial(const QString &stored, const QString &reported);
