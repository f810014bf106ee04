/*
 * Keeps three independent connection states, each pairing its value with its own lock, and
 * forwards the free functions to them. No lock spans two flags, so another thread can see a reset
 * half done.
 */
#include "core/global_state.h"

#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

namespace {

class Flag {
public:
    bool get() const
    {
        QReadLocker lock(&m_lock);
        return m_value;
    }
    void set(bool value)
    {
        QWriteLocker lock(&m_lock);
        m_value = value;
    }

private:
    // Mutable because get() is const and still has to lock.
    mutable QReadWriteLock m_lock;
    bool m_value = false;
};

Flag g_usbConnected;
Flag g_bleConnected;
Flag g_networkConnected;

} // namespace

bool isUsbConnected() { return g_usbConnected.get(); }
bool isBleConnected() { return g_bleConnected.get(); }
// The Bluetooth flag is read only when the USB flag is false.
bool isDeviceConnected() { return isUsbConnected() || isBleConnected(); }
bool isNetworkConnected() { return g_networkConnected.get(); }

void setUsbConnected(bool connected) { g_usbConnected.set(connected); }
void setBleConnected(bool connected) { g_bleConnected.set(connected); }
void setNetworkConnected(bool connected) { g_networkConnected.set(connected); }

void resetGlobalState()
{
    setUsbConnected(false);
    setBleConnected(false);
    setNetworkConnected(false);
}
