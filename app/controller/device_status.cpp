/*
 * Decides, without side effects beyond the ticker's value and the caller's count, when to repeat
 * the offline icon, warn about the battery, or store a serial.
 */
#include "controller/device_status.h"

bool OfflineIconTicker::tick(int *offlineIconCount)
{
    ++m_value;
    if (*offlineIconCount >= kMaxOfflineIcons) {
        m_value = 2;
        return false;
    }
    // Tested between the +1 and the +2: with limit 200, tick 68 sees 202 and fires; restarted at
    // 2, the next takes 67 ticks.
    if (m_value > m_limit) {
        ++*offlineIconCount;
        m_value = 2;
        return true;
    }
    m_value += 2;
    return false;
}

bool isBatteryLow(const LinkBattery &usb, const LinkBattery &ble)
{
    if (ble.hasMouse)
        return ble.level < kLowBatteryPercent;
    if (usb.hasMouse)
        return usb.level < kLowBatteryPercent;
    return false;
}

SerialCheck checkUsbSerial(const QString &stored, const QString &reported)
{
    SerialCheck check;
    const QString serial = reported.trimmed();
    if (stored.isEmpty()) {
        check.askLink = true;
        // Twelve characters are refused, thirteen stored; the link is asked either way.
        if (serial.size() > kMinSerialLength)
            check.store = serial;
    } else if (serial.isEmpty()) {
        check.askLink = true;
    } else if (serial != stored) {
        check.store = serial;
        check.replaced = true;
    }
    return check;
}
