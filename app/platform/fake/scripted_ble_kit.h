#pragma once
// A Bluetooth LE kit that plays a script: lists and results are set by the test, connections
// succeed (or not) on the next turn of the event loop, notifications and disconnects come
// when the test sends them. It records what the link asked of it.

#include "platform/ble_kit.h"

#include <QMap>
#include <QMutex>
#include <QStringList>

namespace platform {

class ScriptedBleKit : public BleKit
{
    Q_OBJECT

public:
    // The script (set before the link runs, or under the lists' lock via the setters).
    void setAdapterResult(int code);
    void setPaired(const QList<BleDevice> &devices, int result = 0);
    void setPresent(const QList<BleDevice> &devices);
    QMap<QString, int> connectResult;  // by address: returned by connectTo (default 0)
    QMap<QString, int> stateAfter;     // by address: the state at connected() (absent: no event)
    QList<BleGattService> services;
    int servicesResult = 0;
    QList<BleGattCharacteristic> characteristics;
    int characteristicsResult = 0;
    int subscribeResult = 0;
    int writeResult = 0;

    // What happened.
    QStringList connects;
    int drops = 0;
    int subscribes = 0;
    QList<QByteArray> writes;

    void notify(const QByteArray &value) { emit characteristicChanged(value); }

signals:
    // Each presence check, from whichever thread made it.
    void presenceAsked() const;

public:
    void loseLink(int reason = 0);

    int workingAdapter() const override;
    int pairedDevices(QList<BleDevice> &devices) const override;
    QList<BleDevice> presentDevices() const override;
    int connectTo(const QString &address) override;
    int state() const override { return m_state; }
    int readServices(QList<BleGattService> &out) override;
    int readCharacteristics(const BleGattService &service, QList<BleGattCharacteristic> &out) override;
    int subscribe(const BleGattCharacteristic &characteristic) override;
    int write(const BleGattCharacteristic &characteristic, const QByteArray &value) override;
    void drop() override;

private:
    mutable QMutex m_mutex;
    int m_adapterResult = 0;
    QList<BleDevice> m_paired;
    int m_pairedResult = 0;
    QList<BleDevice> m_present;
    int m_state = 0;
};

} // namespace platform
