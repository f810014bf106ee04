/*
 * Answers the kit's calls from values the test has set and logs connects, subscribes, writes and
 * drops for it to check. The adapter, paired and present entries are read and set under m_mutex;
 * the other fields have no lock. A successful connectTo() reports through connected() later, while
 * loseLink() emits disconnected() at once.
 */
#include "platform/fake/scripted_ble_kit.h"

#include <QTimer>

namespace platform {

void ScriptedBleKit::setAdapterResult(int code)
{
    QMutexLocker lock(&m_mutex);
    m_adapterResult = code;
}

void ScriptedBleKit::setPaired(const QList<BleDevice> &devices, int result)
{
    QMutexLocker lock(&m_mutex);
    m_paired = devices;
    m_pairedResult = result;
}

void ScriptedBleKit::setPresent(const QList<BleDevice> &devices)
{
    QMutexLocker lock(&m_mutex);
    m_present = devices;
}

int ScriptedBleKit::workingAdapter() const
{
    QMutexLocker lock(&m_mutex);
    return m_adapterResult;
}

int ScriptedBleKit::pairedDevices(QList<BleDevice> &devices) const
{
    QMutexLocker lock(&m_mutex);
    devices = m_paired;
    return m_pairedResult;
}

QList<BleDevice> ScriptedBleKit::presentDevices() const
{
    QList<BleDevice> present;
    {
        QMutexLocker lock(&m_mutex);
        present = m_present;
    }
    // Emitted after the lock is released, so a directly connected slot may call setPresent()
    // without deadlock; this call still returns the list copied before.
    emit presenceAsked();
    return present;
}

int ScriptedBleKit::connectTo(const QString &address)
{
    connects << address;
    const int result = connectResult.value(address, 0);
    if (result == 0 && stateAfter.contains(address)) {
        const int state = stateAfter.value(address);
        // The state changes just before connected(), so slots read the new one. With this as
        // context, the call is dropped if the kit is destroyed first.
        QTimer::singleShot(0, this, [this, state] {
            m_state = state;
            emit connected();
        });
    }
    return result;
}

int ScriptedBleKit::readServices(QList<BleGattService> &out)
{
    out = services;
    return servicesResult;
}

int ScriptedBleKit::readCharacteristics(const BleGattService &, QList<BleGattCharacteristic> &out)
{
    out = characteristics;
    return characteristicsResult;
}

int ScriptedBleKit::subscribe(const BleGattCharacteristic &)
{
    ++subscribes;
    return subscribeResult;
}

int ScriptedBleKit::write(const BleGattCharacteristic &, const QByteArray &value)
{
    writes << value;
    return writeResult;
}

void ScriptedBleKit::drop()
{
    ++drops;
    m_state = 0;
}

void ScriptedBleKit::loseLink(int reason)
{
    m_state = 0;
    emit disconnected(reason);
}

} // namespace platform
