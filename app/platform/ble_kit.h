#pragma once
// The Bluetooth LE kit the mouse link needs: a working adapter, the paired and present
// devices, and one GATT client (connect, services, characteristics, subscribe, write, drop).
// The client's three events are signals delivered on the GUI thread, where the kit lives.
// The device lists may be read from any thread; every GATT operation runs on the GUI thread.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

namespace platform {

struct BleDevice {
    QString address; // 12 hexadecimal digits, most significant byte first
    QString name;
    bool connected = false;
};

struct BleGattService {
    quint16 uuid16 = 0; // 0 when the service has a 128-bit UUID only
    QString handle;     // the kit's own name for it
};

struct BleGattCharacteristic {
    bool isLongUuid = false;
    QByteArray uuid; // the 128-bit UUID, most significant byte first (when isLongUuid)
    QString handle;
    bool isEmpty() const { return handle.isEmpty(); }
};

class BleKit : public QObject
{
    Q_OBJECT

public:
    static constexpr int kStateConnected = 3;

    using QObject::QObject;
    ~BleKit() override = default;

    // Any thread. 0 = a working adapter, else a kit error code.
    virtual int workingAdapter() const = 0;
    // Any thread. 0 and the paired devices, else a kit error code.
    virtual int pairedDevices(QList<BleDevice> &devices) const = 0;
    // Any thread: the Bluetooth LE devices the system reports present.
    virtual QList<BleDevice> presentDevices() const = 0;

    // GUI thread. 0 = the connection was started; the outcome comes as connected().
    virtual int connectTo(const QString &address) = 0;
    virtual int state() const = 0; // kStateConnected when connected
    virtual int readServices(QList<BleGattService> &services) = 0;
    virtual int readCharacteristics(const BleGattService &service, QList<BleGattCharacteristic> &characteristics) = 0;
    virtual int subscribe(const BleGattCharacteristic &characteristic) = 0;
    // 0 = sent; a failure coming back later is logged by the kit.
    virtual int write(const BleGattCharacteristic &characteristic, const QByteArray &value) = 0;
    // Forgets the connection's subscriptions and records; never ends the device's own link.
    virtual void drop() = 0;

signals:
    void connected();
    void characteristicChanged(QByteArray value);
    void disconnected(int reason);
};

} // namespace platform
