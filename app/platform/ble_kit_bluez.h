#pragma once
// The Bluetooth LE kit over BlueZ's D-Bus API on the system bus (org.bluez).
//
// The device lists come from a copy of BlueZ's object tree: read once with GetManagedObjects
// when org.bluez appears, then kept up to date from InterfacesAdded/InterfacesRemoved and
// PropertiesChanged on the GUI thread. Readers on other threads take it under a mutex, so
// listing devices never waits on the bus and costs nothing while nothing changes.
// Without a system bus, without org.bluez or without a powered adapter the lists are empty.
//
// The GATT client never ends the device's link: dropping stops the notifications and
// forgets the records; Device1.Disconnect is never called (it would cut the mouse's
// pointer as well). Calls never start a service and wait at most callTimeoutMs.

#include "platform/ble_kit.h"

#include <QDBusConnection>
#include <QMap>
#include <QMutex>
#include <QVariantMap>

class QDBusMessage;
class QDBusServiceWatcher;

namespace platform {

class BlueZBleKit : public BleKit
{
    Q_OBJECT

public:
    // Result codes (0 is success).
    enum Error {
        NoBus = 1,          // no system bus
        NoBlueZ = 2,        // org.bluez is not on the bus
        NoAdapter = 3,      // no powered adapter
        NoDevice = 4,       // no such paired device
        NotConnected = 5,   // no device chosen by connectTo, or it is gone
        NoSuchRecord = 6,   // the service or characteristic is not under the device
        CallFailed = 7,     // BlueZ answered with an error, or did not answer in time
        NotSent = 8,        // the call could not be sent
    };
    // Reasons given with disconnected().
    enum Loss { LinkDown = 0, DeviceRemoved = 1, BlueZGone = 2 };

    static constexpr int kMinUsefulMtu = 131; // a 128-byte notification and its 3-byte header

    explicit BlueZBleKit(QObject *parent = nullptr, int callTimeoutMs = 2000);
    ~BlueZBleKit() override;

    int workingAdapter() const override;
    int pairedDevices(QList<BleDevice> &devices) const override;
    QList<BleDevice> presentDevices() const override;

    int connectTo(const QString &address) override;
    int state() const override;
    int readServices(QList<BleGattService> &services) override;
    int readCharacteristics(const BleGattService &service, QList<BleGattCharacteristic> &characteristics) override;
    int subscribe(const BleGattCharacteristic &characteristic) override;
    int write(const BleGattCharacteristic &characteristic, const QByteArray &value) override;
    void drop() override;

private slots:
    void onInterfacesAdded(const QDBusMessage &message);
    void onInterfacesRemoved(const QDBusMessage &message);
    void onPropertiesChanged(const QDBusMessage &message);
    void onBlueZAppeared();
    void onBlueZVanished();

private:
    using Interfaces = QMap<QString, QVariantMap>; // interface -> properties
    using Tree = QMap<QString, Interfaces>;         // object path -> interfaces

    void loadTree();
    void setTree(const Tree &tree);
    void treeChanged();
    void logAvailability();
    void loseDevice(Loss reason);
    void reportConnected();
    void logMtu(const QVariant &mtu);
    void stopNotify();
    QDBusMessage call(const QString &path, const QString &interface, const QString &method) const;
    // Under m_treeMutex.
    QString poweredAdapterLocked() const;
    QList<BleDevice> devicesLocked(bool withConnected) const;
    bool deviceReadyLocked(const QString &path) const;

    const int m_callTimeoutMs;
    const QString m_connectionName;
    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_blueZ = false; // GUI thread: org.bluez answered GetManagedObjects

    mutable QMutex m_treeMutex;
    Tree m_tree;
    int m_status = NoBlueZ; // under m_treeMutex: 0 = a powered adapter, else an Error
    int m_logged = -1;      // GUI thread: the status last logged

    // GUI thread only.
    QString m_devicePath;     // the device chosen by connectTo
    bool m_reported = false;  // connected() was sent for it
    QString m_notifyPath;     // the subscribed characteristic (until drop)
    quint64 m_attempt = 0;    // makes late replies of an earlier attempt harmless
};

// Opens the Bluetooth manager of the program: the BlueZ kit.
BleKit *createBlueZBleKit(QObject *parent = nullptr);

} // namespace platform
