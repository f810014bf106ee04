/*
 * Implements the Bluetooth LE kit over D-Bus by keeping a local copy of the object tree that BlueZ
 * publishes. GetManagedObjects fills the copy, three D-Bus signals keep it current, and
 * treeChanged turns its state into the adapter status and the connected and disconnected events.
 * Device lists and GATT lookups read the copy under m_treeMutex, so they cause no bus traffic;
 * connecting, subscribing and writing are calls to BlueZ. A client calls connectTo, waits for
 * connected(), then reads services and characteristics, whose handles are D-Bus object paths,
 * before it subscribes or writes.
 */
#include "platform/ble_kit_bluez.h"

#include "platform/ble_uuid.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QMutexLocker>
#include <QTimer>

namespace platform {

namespace {

// The interface names below serve twice: as the target of calls and as the keys under which the
// tree stores an object's properties, so they must match BlueZ's spelling exactly.
const QString kService = QStringLiteral("org.bluez");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kService1 = QStringLiteral("org.bluez.GattService1");
const QString kCharacteristic = QStringLiteral("org.bluez.GattCharacteristic1");
const QString kValue = QStringLiteral("Value");
const QString kMtu = QStringLiteral("MTU");

// Errors of Device1.Connect after which the link may still come up: the properties decide.
bool connectStillPending(const QString &errorName)
{
    // Qt itself answers with NoReply when the call outlasts its timeout, although BlueZ may still
    // be connecting. Any name not listed here makes connectTo's watcher give the device up.
    return errorName == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.Timeout")
        || errorName == QLatin1String("org.bluez.Error.InProgress")
        || errorName == QLatin1String("org.bluez.Error.AlreadyConnected");
}

// The call never left this process. Answers are received on Qt's bus thread, so a quick error
// answer can already be there when asyncCall returns: only errors made here mean "not sent".
bool notSent(const QDBusPendingCall &pending)
{
    // An unfinished call or one that already succeeded counts as sent; its outcome is left to the
    // watcher that the caller installs.
    if (!pending.isFinished() || !pending.isError())
        return false;
    const QDBusError::ErrorType type = pending.error().type();
    return type == QDBusError::Disconnected || type == QDBusError::NoMemory;
}

// A missing property reads as false, so a device without "Connected" counts as not connected.
bool flag(const QVariantMap &properties, const char *name)
{
    return properties.value(QLatin1String(name)).toBool();
}

QString text(const QVariantMap &properties, const char *name)
{
    return properties.value(QLatin1String(name)).toString();
}

// BlueZ sends references to other objects as D-Bus object paths, which QVariant::toString would
// not convert. A missing property gives an empty path, which equals no real adapter's path.
QString objectPath(const QVariantMap &properties, const char *name)
{
    return properties.value(QLatin1String(name)).value<QDBusObjectPath>().path();
}

// Brings addresses to one form, so "aa:bb:cc:dd:ee:ff" and "AABBCCDDEEFF" compare equal. This is
// also the form handed out in BleDevice.
QString addressKey(const QString &address)
{
    return QString(address).remove(QLatin1Char(':')).toUpper();
}

bool isChildOf(const QString &path, const QString &parent)
{
    // True at any depth below the parent, not only for direct children. With parent "/a/b",
    // "/a/b/c" passes, while "/a/bcd" fails because its character at index 4 is 'c' and not '/'.
    // The size test comes first to keep that index in range.
    return path.size() > parent.size() + 1 && path.startsWith(parent) && path.at(parent.size()) == QLatin1Char('/');
}

// a{sa{sv}}; false on any other shape.
bool readInterfaces(const QVariant &value, QMap<QString, QVariantMap> &out)
{
    // The shape is checked before anything is extracted, so out is left untouched when the result
    // is false.
    if (!value.canConvert<QDBusArgument>())
        return false;
    const QDBusArgument arg = value.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a{sa{sv}}"))
        return false;
    arg >> out;
    return true;
}

} // namespace

// The object's own address makes the connection name unique in the process, so each kit has a
// private bus connection that its destructor can close without touching another user's.
BlueZBleKit::BlueZBleKit(QObject *parent, int callTimeoutMs)
    : BleKit(parent),
      m_callTimeoutMs(callTimeoutMs),
      m_connectionName(QStringLiteral("velor-bluez-%1").arg(quintptr(this), 0, 16)),
      m_bus(QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_connectionName))
{
    // Without a bus no signal is connected and no tree is loaded, so the status stays NoBus for
    // the life of the object and connectTo returns it.
    if (!m_bus.isConnected()) {
        m_status = NoBus;
        logAvailability();
        return;
    }
    m_watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &BlueZBleKit::onBlueZAppeared);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &BlueZBleKit::onBlueZVanished);
    // Only signals sent by the owner of org.bluez reach these slots.
    m_bus.connect(kService, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesAdded"), this,
                  SLOT(onInterfacesAdded(QDBusMessage)));
    m_bus.connect(kService, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesRemoved"), this,
                  SLOT(onInterfacesRemoved(QDBusMessage)));
    // The empty path matches every object, since the changes of interest come from adapters,
    // devices and characteristics alike.
    m_bus.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QDBusMessage)));
    // Requested only after the signals are connected: a change that falls between the snapshot and
    // the subscription would otherwise be missed.
    loadTree();
}

BlueZBleKit::~BlueZBleKit()
{
    // Must come before the disconnect, because drop may still send StopNotify over this
    // connection.
    drop();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QDBusMessage BlueZBleKit::call(const QString &path, const QString &interface, const QString &method) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    // Keeps a call from making the bus launch BlueZ; when it is not running, the call fails
    // instead.
    message.setAutoStartService(false);
    return message;
}

void BlueZBleKit::loadTree()
{
    // Asynchronous, so the constructor returns with an empty tree and the first real status comes
    // with the answer. The watcher is a child of the kit, so no answer is handled after the kit is
    // gone.
    const QDBusPendingCall pending =
        m_bus.asyncCall(call(QStringLiteral("/"), kObjectManager, QStringLiteral("GetManagedObjects")), m_callTimeoutMs);
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        Tree tree;
        bool ok = reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("a{oa{sa{sv}}}");
        if (ok) {
            const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
            arg.beginMap();
            while (!arg.atEnd()) {
                QDBusObjectPath path;
                Interfaces interfaces;
                arg.beginMapEntry();
                arg >> path >> interfaces;
                arg.endMapEntry();
                tree.insert(path.path(), interfaces);
            }
            arg.endMap();
        } else if (reply.type() == QDBusMessage::ErrorMessage) {
            qDebug().noquote() << "Bluetooth LE: org.bluez does not answer:" << reply.errorName();
        }
        // Set before setTree, whose treeChanged reads it. A failed or misshapen answer leaves an
        // empty tree and the status NoBlueZ, while a good answer without a powered adapter gives
        // NoAdapter.
        m_blueZ = ok;
        setTree(tree);
    });
}

void BlueZBleKit::setTree(const Tree &tree)
{
    {
        // The lock ends with this block because treeChanged takes the same mutex itself and emits
        // signals whose receivers may call back into the kit.
        QMutexLocker lock(&m_treeMutex);
        m_tree = tree;
    }
    treeChanged();
}

void BlueZBleKit::onBlueZAppeared()
{
    // A newly started BlueZ has new state, so the whole tree is replaced rather than merged.
    loadTree();
}

void BlueZBleKit::onBlueZVanished()
{
    m_blueZ = false;
    // The device is reported lost first, which also clears m_devicePath; the treeChanged run by
    // setTree then finds no device and does not report the loss again.
    if (!m_devicePath.isEmpty())
        loseDevice(BlueZGone);
    setTree({});
}

void BlueZBleKit::onInterfacesAdded(const QDBusMessage &message)
{
    // The signature check also guarantees that both arguments exist, so they are read below
    // without a count check.
    if (message.signature() != QLatin1String("oa{sa{sv}}"))
        return;
    const QString path = message.arguments().at(0).value<QDBusObjectPath>().path();
    Interfaces added;
    if (!readInterfaces(message.arguments().at(1), added))
        return;
    {
        QMutexLocker lock(&m_treeMutex);
        // Creates the record for a new path or extends a known one: BlueZ may add an interface to
        // an object that already exists, and the others there must survive.
        Interfaces &interfaces = m_tree[path];
        for (auto it = added.cbegin(); it != added.cend(); ++it)
            interfaces.insert(it.key(), it.value());
    }
    treeChanged();
}

void BlueZBleKit::onInterfacesRemoved(const QDBusMessage &message)
{
    if (message.signature() != QLatin1String("oas"))
        return;
    const QString path = message.arguments().at(0).value<QDBusObjectPath>().path();
    const QStringList removed = message.arguments().at(1).toStringList();
    {
        QMutexLocker lock(&m_treeMutex);
        auto it = m_tree.find(path);
        if (it == m_tree.end())
            return;
        for (const QString &interface : removed)
            it->remove(interface);
        // An object leaves the tree with its last interface; one that loses only some of them
        // stays with the rest.
        if (it->isEmpty())
            m_tree.erase(it);
    }
    treeChanged();
}

void BlueZBleKit::onPropertiesChanged(const QDBusMessage &message)
{
    if (message.signature() != QLatin1String("sa{sv}as"))
        return;
    const QString path = message.path();
    const QString interface = message.arguments().at(0).toString();
    const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().at(1));
    const QStringList invalidated = message.arguments().at(2).toStringList();

    // Done before the tree is touched and without the lock, so a receiver may call the kit.
    // Notifications of characteristics other than the subscribed one are not passed on.
    if (interface == kCharacteristic && path == m_notifyPath) {
        // A notification: handed on as it came, in the order the bus delivered it.
        const auto value = changed.constFind(kValue);
        if (value != changed.cend())
            emit characteristicChanged(value->toByteArray());
        const auto mtu = changed.constFind(kMtu);
        if (mtu != changed.cend())
            logMtu(*mtu);
    }
    {
        QMutexLocker lock(&m_treeMutex);
        auto object = m_tree.find(path);
        // Only known records are updated. Creating one here would leave it with just the changed
        // properties, whereas the snapshot and InterfacesAdded bring complete sets.
        if (object == m_tree.end() || !object->contains(interface))
            return;
        QVariantMap &properties = (*object)[interface];
        for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
            if (it.key() != kValue) // values are handed on, not kept
                properties.insert(it.key(), it.value());
        }
        // An invalidated property has changed without its new value being sent; removing it makes
        // it read as false or empty instead of stale.
        for (const QString &name : invalidated)
            properties.remove(name);
    }
    // Other interfaces affect neither the adapter status nor the link, so a stream of
    // notifications does not trigger a new evaluation each time.
    if (interface == kDevice || interface == kAdapter)
        treeChanged();
}

// The Locked suffix means that the caller holds m_treeMutex. With several powered adapters the
// first one found is used, and devices of the others are neither listed nor connected.
QString BlueZBleKit::poweredAdapterLocked() const
{
    for (auto it = m_tree.cbegin(); it != m_tree.cend(); ++it) {
        const auto adapter = it->constFind(kAdapter);
        if (adapter != it->cend() && flag(*adapter, "Powered"))
            return it.key();
    }
    return {};
}

// Needs both flags: the link can be up while BlueZ is still discovering services, and the GATT
// objects are complete only after that.
bool BlueZBleKit::deviceReadyLocked(const QString &path) const
{
    const auto object = m_tree.constFind(path);
    if (object == m_tree.cend())
        return false;
    const QVariantMap device = object->value(kDevice);
    return flag(device, "Connected") && flag(device, "ServicesResolved");
}

// Lists devices paired on the chosen adapter. With withConnected the name prefers "Name" over
// "Alias" and the link state is filled in; without it the name is the alias and connected stays
// false.
QList<BleDevice> BlueZBleKit::devicesLocked(bool withConnected) const
{
    QList<BleDevice> devices;
    const QString adapter = poweredAdapterLocked();
    if (adapter.isEmpty())
        return devices;
    for (auto it = m_tree.cbegin(); it != m_tree.cend(); ++it) {
        const auto found = it->constFind(kDevice);
        if (found == it->cend())
            continue;
        const QVariantMap &device = *found;
        if (!flag(device, "Paired") || objectPath(device, "Adapter") != adapter)
            continue;
        BleDevice d;
        d.address = addressKey(text(device, "Address"));
        if (withConnected) {
            d.name = device.contains(QStringLiteral("Name")) ? text(device, "Name") : text(device, "Alias");
            d.connected = flag(device, "Connected");
        } else {
            d.name = text(device, "Alias");
        }
        devices << d;
    }
    return devices;
}

// Recomputes the status and then the events for the current device from the tree alone, so it may
// be called after any change, however often. The lock is released before each signal.
void BlueZBleKit::treeChanged()
{
    int status = 0;
    {
        QMutexLocker lock(&m_treeMutex);
        // Tested first, because a vanished BlueZ leaves an empty tree that would otherwise read as
        // a missing adapter.
        if (!m_blueZ)
            status = NoBlueZ;
        else if (poweredAdapterLocked().isEmpty())
            status = NoAdapter;
        m_status = status;
    }
    logAvailability();

    if (m_devicePath.isEmpty())
        return;
    bool present = false;
    bool linked = false;
    bool ready = false;
    {
        QMutexLocker lock(&m_treeMutex);
        const auto object = m_tree.constFind(m_devicePath);
        present = object != m_tree.cend() && object->contains(kDevice);
        linked = present && flag(object->value(kDevice), "Connected");
        ready = deviceReadyLocked(m_devicePath);
    }
    // A removed device is lost even before it was reported. A missing link counts only after
    // connected() was reported, since before that Connect may still be running. For example,
    // Connected without ServicesResolved does nothing; when ServicesResolved follows, connected()
    // goes out once.
    if (!present)
        loseDevice(m_blueZ ? DeviceRemoved : BlueZGone);
    else if (m_reported && !linked)
        loseDevice(LinkDown);
    else if (!m_reported && ready)
        reportConnected();
}

void BlueZBleKit::logAvailability()
{
    int status;
    QString adapter;
    {
        QMutexLocker lock(&m_treeMutex);
        status = m_status;
        adapter = poweredAdapterLocked();
    }
    // Logs changes of status only, as this runs after every tree change.
    if (status == m_logged)
        return;
    m_logged = status;
    switch (status) {
    case NoBus:
        qInfo("Bluetooth LE: no system bus; no Bluetooth LE mouse can be found");
        break;
    case NoBlueZ:
        qInfo("Bluetooth LE: org.bluez is not on the system bus");
        break;
    case NoAdapter:
        qInfo("Bluetooth LE: no powered Bluetooth adapter");
        break;
    default:
        qInfo().noquote() << "Bluetooth LE: adapter" << adapter << "is ready";
        break;
    }
}

void BlueZBleKit::loseDevice(Loss reason)
{
    // All state is reset before the signal, so a receiver may call connectTo at once without its
    // new path being wiped. The new attempt number makes pending Connect answers and timers stale.
    m_devicePath.clear();
    m_reported = false;
    ++m_attempt;
    emit disconnected(reason);
}

void BlueZBleKit::reportConnected()
{
    // Set before the signal so that a treeChanged run from within a receiver cannot report the
    // same connection twice.
    m_reported = true;
    emit connected();
}

int BlueZBleKit::workingAdapter() const
{
    QMutexLocker lock(&m_treeMutex);
    return m_status;
}

int BlueZBleKit::pairedDevices(QList<BleDevice> &devices) const
{
    QMutexLocker lock(&m_treeMutex);
    devices.clear();
    // Status and list are read under one lock and so describe the same tree. On an error the list
    // comes back empty.
    if (m_status != 0)
        return m_status;
    devices = devicesLocked(true);
    return 0;
}

QList<BleDevice> BlueZBleKit::presentDevices() const
{
    QMutexLocker lock(&m_treeMutex);
    return devicesLocked(false);
}

int BlueZBleKit::connectTo(const QString &address)
{
    QString path;
    bool linked = false;
    {
        QMutexLocker lock(&m_treeMutex);
        if (m_status != 0)
            return m_status;
        const QString adapter = poweredAdapterLocked();
        for (auto it = m_tree.cbegin(); it != m_tree.cend() && path.isEmpty(); ++it) {
            const QVariantMap device = it->value(kDevice);
            if (flag(device, "Paired") && objectPath(device, "Adapter") == adapter
                && addressKey(text(device, "Address")) == addressKey(address)) {
                path = it.key();
                linked = flag(device, "Connected");
            }
        }
    }
    if (path.isEmpty())
        return NoDevice;
    m_devicePath = path;
    m_reported = false;
    // Each attempt has its own number, which the callbacks below carry. If attempt 4 is still
    // waiting when a second call starts attempt 5, the late answer for 4 is ignored.
    const quint64 attempt = ++m_attempt;
    if (linked) {
        // Already linked (the system keeps a paired mouse connected): used as it is; the
        // event comes once its services are resolved.
        QTimer::singleShot(0, this, [this, attempt] {
            if (attempt == m_attempt)
                treeChanged();
        });
        return 0;
    }
    const QDBusPendingCall pending = m_bus.asyncCall(call(path, kDevice, QStringLiteral("Connect")), m_callTimeoutMs);
    if (notSent(pending)) {
        qWarning().noquote() << "Bluetooth LE: Device1.Connect not sent:" << pending.error().message();
        m_devicePath.clear();
        return NotSent;
    }
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // A success needs no action, because the device's property changes lead to connected()
        // through treeChanged. An error after that report is moot too.
        if (attempt != m_attempt || m_reported || !w->isError())
            return;
        const QDBusError error = w->error();
        if (connectStillPending(error.name())) {
            qDebug().noquote() << "Bluetooth LE: Device1.Connect:" << error.name() << "- waiting for the link";
            return;
        }
        qWarning().noquote() << "Bluetooth LE: Device1.Connect failed:" << error.name() << error.message();
        // The device is forgotten before the signal, so receivers of connected() must check
        // state() to tell success from failure.
        m_devicePath.clear();
        ++m_attempt;
        emit connected(); // state() is no longer connected: the link moves on
    });
    return 0;
}

int BlueZBleKit::state() const
{
    if (m_devicePath.isEmpty())
        return 0;
    QMutexLocker lock(&m_treeMutex);
    // Taken from the tree and not from m_reported, so it also drops to 0 when services become
    // unresolved on a live link.
    return deviceReadyLocked(m_devicePath) ? kStateConnected : 0;
}

int BlueZBleKit::readServices(QList<BleGattService> &services)
{
    services.clear();
    if (m_devicePath.isEmpty())
        return NotConnected;
    QMutexLocker lock(&m_treeMutex);
    for (auto it = m_tree.cbegin(); it != m_tree.cend(); ++it) {
        if (!isChildOf(it.key(), m_devicePath) || !it->contains(kService1))
            continue;
        BleGattService service;
        service.handle = it.key();
        // The result is ignored, so a service with an unreadable UUID is still listed. Before the
        // services are resolved, the list may be incomplete or empty although 0 is returned.
        parseBleUuid(text(it->value(kService1), "UUID"), nullptr, &service.uuid16);
        services << service;
    }
    return 0;
}

int BlueZBleKit::readCharacteristics(const BleGattService &service, QList<BleGattCharacteristic> &characteristics)
{
    characteristics.clear();
    if (m_devicePath.isEmpty())
        return NotConnected;
    QMutexLocker lock(&m_treeMutex);
    // The handle comes from the caller and may be outdated, so it must still name a service below
    // the current device.
    if (!isChildOf(service.handle, m_devicePath) || !m_tree.value(service.handle).contains(kService1))
        return NoSuchRecord;
    for (auto it = m_tree.cbegin(); it != m_tree.cend(); ++it) {
        if (!isChildOf(it.key(), service.handle) || !it->contains(kCharacteristic))
            continue;
        BleGattCharacteristic characteristic;
        quint16 uuid16 = 0;
        // Unlike a service, a characteristic whose UUID cannot be read is left out.
        if (!parseBleUuid(text(it->value(kCharacteristic), "UUID"), &characteristic.uuid, &uuid16))
            continue;
        characteristic.isLongUuid = uuid16 == 0;
        characteristic.handle = it.key();
        characteristics << characteristic;
    }
    return 0;
}

int BlueZBleKit::subscribe(const BleGattCharacteristic &characteristic)
{
    if (m_devicePath.isEmpty())
        return NotConnected;
    QVariant mtu;
    {
        QMutexLocker lock(&m_treeMutex);
        const auto object = m_tree.constFind(characteristic.handle);
        if (!isChildOf(characteristic.handle, m_devicePath) || object == m_tree.cend()
            || !object->contains(kCharacteristic))
            return NoSuchRecord;
        // Copied under the lock, because the blocking call below runs without it; other threads
        // can read the device lists meanwhile.
        mtu = object->value(kCharacteristic).value(kMtu);
    }
    // One subscription is held at a time. Subscribing to the same characteristic again does not
    // stop it first.
    if (m_notifyPath != characteristic.handle)
        stopNotify();
    // Waits for BlueZ's answer (bounded): a subscription must not be reported before it holds.
    const QDBusMessage reply = m_bus.call(call(characteristic.handle, kCharacteristic, QStringLiteral("StartNotify")),
                                          QDBus::Block, m_callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning().noquote() << "Bluetooth LE: StartNotify failed:" << reply.errorName() << reply.errorMessage();
        return CallFailed;
    }
    // Recorded only after BlueZ agreed, since this path decides which notifications are handed on.
    m_notifyPath = characteristic.handle;
    logMtu(mtu);
    return 0;
}

void BlueZBleKit::logMtu(const QVariant &mtu)
{
    if (!mtu.isValid()) {
        qInfo("Bluetooth LE: BlueZ does not report the MTU of the notify characteristic");
        return;
    }
    // A notification carries at most the MTU minus 3 bytes, so a 128-byte frame needs an MTU of
    // 131. A low value is only logged; the subscription stands.
    const uint value = mtu.toUInt();
    if (value < uint(kMinUsefulMtu))
        qWarning("Bluetooth LE: MTU %u is below %d: 128-byte audio frames cannot arrive whole", value, kMinUsefulMtu);
    else
        qInfo("Bluetooth LE: MTU %u", value);
}

int BlueZBleKit::write(const BleGattCharacteristic &characteristic, const QByteArray &value)
{
    if (m_devicePath.isEmpty())
        return NotConnected;
    {
        QMutexLocker lock(&m_treeMutex);
        if (!isChildOf(characteristic.handle, m_devicePath)
            || !m_tree.value(characteristic.handle).contains(kCharacteristic))
            return NoSuchRecord;
    }
    QDBusMessage message = call(characteristic.handle, kCharacteristic, QStringLiteral("WriteValue"));
    // WriteValue takes an options map as its second argument, so an empty one is sent even though
    // no option is set.
    message << value << QVariantMap();
    const QDBusPendingCall pending = m_bus.asyncCall(message, m_callTimeoutMs);
    if (notSent(pending)) {
        qWarning().noquote() << "Bluetooth LE: WriteValue not sent:" << pending.error().message();
        return NotSent;
    }
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    // The value is captured to name the write in the log; 0 has already been returned by the time
    // BlueZ answers.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [value](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError())
            qWarning().noquote() << "Bluetooth LE: WriteValue" << value.toHex(' ') << "failed:" << w->error().name()
                                 << w->error().message();
    });
    return 0;
}

void BlueZBleKit::stopNotify()
{
    // The path is cleared below even without a bus, so notifications stop being handed on in
    // either case.
    if (!m_notifyPath.isEmpty() && m_bus.isConnected()) {
        // The answer does not matter: BlueZ also ends our subscriptions when we leave the bus.
        m_bus.send(call(m_notifyPath, kCharacteristic, QStringLiteral("StopNotify")));
    }
    m_notifyPath.clear();
}

void BlueZBleKit::drop()
{
    // Outdates pending Connect answers and timers, so no event of the old connection follows. No
    // signal is emitted, and BlueZ is not asked to disconnect, so the system keeps its link.
    ++m_attempt;
    stopNotify();
    m_devicePath.clear();
    m_reported = false;
}

// The parent owns the kit; without one, the caller must delete it.
BleKit *createBlueZBleKit(QObject *parent)
{
    return new BlueZBleKit(parent);
}

} // namespace platform
