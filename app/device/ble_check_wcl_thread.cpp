/*
 * Looks for a paired mouse over Bluetooth LE, connects to it, subscribes to its notifications and
 * passes them on as audioSignal. The worker loop in run() only polls, picks candidates and waits;
 * the GATT steps run in queued slots on the thread this object lives in, and end an attempt by
 * waking the worker through endAttempt(). The connected flag, the running flag and the candidate
 * list are shared between the threads, each under its own lock. Commands can be written once an
 * attempt has found the write characteristic.
 */
#include "device/ble_check_wcl_thread.h"

#include "device/device_protocol.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>

namespace {

constexpr quint16 kMouseService = 0xFFF0;
constexpr unsigned char kNotifyLastByte = 0xB8;
constexpr unsigned char kWriteLastByte = 0xB9;
const char kTargetName[] = "pOmrel";

// While the presence of a mouse holds, its line is repeated at most this often.
constexpr qint64 kPresenceRepeatSecs = 3600;

QByteArray command(int a, int b, int c)
{
    // The bytes are copied into the array, because the command is a local that ends with this
    // call.
    const DeviceCommand bytes = makeDeviceCommand(a, b, c);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

} // namespace

BleCheckWclThread::BleCheckWclThread(platform::BleKit *kit, QObject *parent)
    : QThread(parent), m_kit(kit), m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    // Long ago enough that nothing counts as settled before the first subscription.
    m_connectTime = m_clock() - 3600;
    // Both signals are emitted by the worker. Queued delivery moves their slots to this object's
    // thread and keeps the order of emission, so a reset runs before the connect that follows it.
    connect(this, &BleCheckWclThread::SendConnectSignal, this, &BleCheckWclThread::OnSendConnectSlot,
            Qt::QueuedConnection);
    connect(this, &BleCheckWclThread::resetAttemptSignal, this, &BleCheckWclThread::resetAttempt,
            Qt::QueuedConnection);
    connect(m_kit, &platform::BleKit::connected, this, &BleCheckWclThread::onKitConnected);
    connect(m_kit, &platform::BleKit::characteristicChanged, this, &BleCheckWclThread::onKitChanged);
    connect(m_kit, &platform::BleKit::disconnected, this, &BleCheckWclThread::onKitDisconnected);
}

BleCheckWclThread::~BleCheckWclThread()
{
    // A QThread must not be destroyed while it runs: stop() clears the flag and wakes the worker,
    // then wait() lets run() return.
    stop();
    wait();
}

bool BleCheckWclThread::isCandidate(const QString &name, const QString &address)
{
    if (name.compare(QLatin1String(kTargetName), Qt::CaseInsensitive) == 0)
        return true;
    // Without the name, the address decides: 12 characters with no separators, the top two bits of
    // the first byte set and "88" as the second byte. "C488..." passes (0xC4 & 0xC0 is 0xC0),
    // "8488..." does not (0x80).
    if (address.size() != 12)
        return false;
    bool ok = false;
    const int first = address.left(2).toInt(&ok, 16);
    return ok && (first & 0xC0) == 0xC0 && address.mid(2, 2) == QLatin1String("88");
}

bool BleCheckWclThread::CheckBlePairedWinBle() const
{
    const QList<platform::BleDevice> present = m_kit->presentDevices();
    for (const platform::BleDevice &d : present) {
        if (isCandidate(d.name, d.address))
            return true;
    }
    return false;
}

bool BleCheckWclThread::isConnected() const
{
    QReadLocker lock(&m_connectedLock);
    return m_connected;
}

bool BleCheckWclThread::isConnectionSettled() const
{
    QReadLocker lock(&m_connectedLock);
    // Both values are read under one lock, so a new connection is never paired with the time of an
    // earlier one.
    return m_connected && m_clock() - m_connectTime >= m_timing.settleSecs;
}

bool BleCheckWclThread::running() const
{
    QReadLocker lock(&m_runningLock);
    return m_running;
}

void BleCheckWclThread::stop()
{
    {
        QWriteLocker lock(&m_runningLock);
        m_running = false;
    }
    // pause() tests the running flag while it holds this mutex. Taking it here means the worker
    // has either seen the cleared flag or is already waiting, so the wake-up cannot fall between
    // its test and its wait.
    QMutexLocker lock(&m_waitMutex);
    m_wake.wakeAll();
}

bool BleCheckWclThread::pause(int ms)
{
    QMutexLocker lock(&m_waitMutex);
    if (!running())
        return false;
    // endAttempt() and stop() can end this wait early. The result says whether to go on, not that
    // the full time passed.
    m_wake.wait(&m_waitMutex, ulong(ms));
    return running();
}

void BleCheckWclThread::endAttempt()
{
    // The flag is set before the wake-up, so the worker finds the attempt done when it tests
    // again.
    m_attemptDone = true;
    QMutexLocker lock(&m_waitMutex);
    m_wake.wakeAll();
}

void BleCheckWclThread::run()
{
    while (running()) {
        const bool present = CheckBlePairedWinBle();
        logPresence(present);
        if (!present) {
            pause(m_timing.unpairedMs);
        } else if (isConnected()) {
            pause(m_timing.connectedMs);
        } else {
            // Cleared before RunA(), which may end the attempt itself; clearing it later would
            // lose that result.
            m_attemptDone = false;
            emit resetAttemptSignal(); // queued ahead of the attempt's first GATT step
            RunA();
            QElapsedTimer elapsed;
            elapsed.start();
            // Locked only after RunA(), because RunA() can call endAttempt(), which takes the same
            // mutex.
            QMutexLocker lock(&m_waitMutex);
            while (!m_attemptDone && running()) {
                // Up to the subscription the kit must answer within the deadline; after it the
                // attempt waits for the first notification or a disconnect.
                if (!isConnected() && elapsed.hasExpired(m_timing.attemptDeadlineMs)) {
                    qWarning() << "Bluetooth LE: the connection attempt timed out";
                    // Set directly, since endAttempt() would lock the mutex this thread already
                    // holds.
                    m_attemptDone = true;
                    break;
                }
                // The shorter of the two times is used so that the deadline is looked at in time:
                // with 5000 and 2000 ms the worker wakes after 2000.
                m_wake.wait(&m_waitMutex, ulong(std::min(m_timing.connectedMs, m_timing.attemptDeadlineMs)));
            }
        }
        // The wait mutex has been released by now; pause() takes it itself.
        pause(m_timing.pauseMs);
    }
}

// The check runs every few seconds for as long as the program does; only a change (and an
// hourly reminder) is worth a line.
void BleCheckWclThread::logPresence(bool present)
{
    const qint64 now = m_clock();
    const int state = present ? 1 : 0;
    if (state == m_loggedPresence && now - m_presenceLoggedAt < kPresenceRepeatSecs)
        return;
    m_loggedPresence = state;
    m_presenceLoggedAt = now;
    if (present)
        qDebug() << "<<< Ble paired mouse present";
    else
        qDebug() << "<<< Ble Unpaired";
}

void BleCheckWclThread::RunA()
{
    {
        QMutexLocker lock(&m_candidatesMutex);
        m_candidates.clear();
        // With the index at -1, a connect step that still runs finds no candidate and ends the
        // attempt.
        m_candidateIndex = -1;
    }
    const int adapter = m_kit->workingAdapter();
    if (adapter != 0) {
        qDebug() << "Dravik Get working radio failed" << adapter;
        endAttempt();
        return;
    }
    QList<platform::BleDevice> paired;
    const int result = m_kit->pairedDevices(paired);
    if (result != 0) {
        // The cast shows negative codes as eight hex digits: -1 is printed as ffffffff.
        qDebug().noquote() << "Enum paired failed: 0x:" + QStringLiteral("%1").arg(uint(result), 8, 16, QLatin1Char('0'));
        endAttempt();
        return;
    }
    QStringList candidates;
    for (const platform::BleDevice &d : paired) {
        // Being paired is not enough: the system must also report the device as connected.
        if (d.connected && isCandidate(d.name, d.address))
            candidates << d.address.toUpper();
    }
    if (candidates.isEmpty()) {
        endAttempt();
        return;
    }
    {
        QMutexLocker lock(&m_candidatesMutex);
        m_candidates = candidates;
        m_candidateIndex = 0;
    }
    // Only queues the first connect; the worker goes back to run() and waits there for the
    // outcome.
    emit SendConnectSignal();
}

void BleCheckWclThread::resetAttempt()
{
    // Characteristics found in the last attempt are forgotten, so none is used with a new
    // connection.
    m_notify = {};
    m_write = {};
    m_kit->drop();
}

void BleCheckWclThread::OnSendConnectSlot()
{
    while (true) {
        QString address;
        {
            QMutexLocker lock(&m_candidatesMutex);
            if (m_candidateIndex < 0 || m_candidateIndex >= m_candidates.size()) {
                // Released first, so that the candidate mutex and the wait mutex are not held
                // together.
                lock.unlock();
                endAttempt();
                return;
            }
            address = m_candidates.at(m_candidateIndex);
        }
        qDebug() << "Start Connecting";
        const int result = m_kit->connectTo(address);
        // Zero only means that connecting has begun; the kit's connected or disconnected signal
        // carries it on. Any other result moves on to the next candidate.
        if (result == 0)
            return;
        qDebug() << "connect fail: " << result;
        QMutexLocker lock(&m_candidatesMutex);
        ++m_candidateIndex;
    }
}

void BleCheckWclThread::onKitConnected()
{
    const int state = m_kit->state();
    qDebug() << "client->GetState: " << state;
    // The signal alone does not prove a connection. In any other state the next candidate is
    // tried, after the inner scope has released the mutex that OnSendConnectSlot() locks again.
    if (state != platform::BleKit::kStateConnected) {
        {
            QMutexLocker lock(&m_candidatesMutex);
            ++m_candidateIndex;
        }
        OnSendConnectSlot();
        return;
    }
    QList<platform::BleGattService> services;
    int result = m_kit->readServices(services);
    if (result != 0) {
        qDebug() << "Read Service Error: " << result;
        endAttempt();
        return;
    }
    const platform::BleGattService *service = nullptr;
    for (const platform::BleGattService &s : services) {
        if (s.uuid16 == kMouseService)
            service = &s;
    }
    if (!service) {
        endAttempt();
        return;
    }
    QList<platform::BleGattCharacteristic> characteristics;
    result = m_kit->readCharacteristics(*service, characteristics);
    if (result != 0) {
        qDebug() << "Read Characteristics Error: " << result;
        endAttempt();
        return;
    }
    if (characteristics.isEmpty()) {
        qDebug() << "FCharacteristics.size: 0";
        endAttempt();
        return;
    }
    for (const platform::BleGattCharacteristic &c : characteristics) {
        if (!c.isLongUuid || c.uuid.isEmpty())
            continue;
        // The cast matters where char is signed: 0xB8 would otherwise be negative and never match.
        if (uchar(c.uuid.back()) == kNotifyLastByte)
            m_notify = c;
        else if (uchar(c.uuid.back()) == kWriteLastByte)
            m_write = c;
    }
    // Only the notify characteristic is required. Without the write one the mouse can still send,
    // and writeCommand() does nothing.
    if (m_notify.isEmpty()) {
        endAttempt();
        return;
    }
    result = m_kit->subscribe(m_notify);
    if (result != 0) {
        qDebug() << "Subscribe Characteristics Error: " << result;
        endAttempt();
        return;
    }
    {
        // The flag and its time change together under the lock. The attempt is not ended here: the
        // worker goes on waiting until the first notification or a disconnect.
        QWriteLocker lock(&m_connectedLock);
        m_connected = true;
        m_connectTime = m_clock();
    }
    qDebug() << "Subscribe Characteristics Successfully";
}

void BleCheckWclThread::onKitChanged(QByteArray value)
{
    // The first notification completes the attempt; later ones merely wake the worker, also out of
    // a pause().
    endAttempt();
    emit audioSignal(value);
}

void BleCheckWclThread::onKitDisconnected(int reason)
{
    qDebug() << "--wclGattClientDisConnect--" << reason;
    {
        // Cleared before endAttempt(), so the woken worker sees the lost connection and can start
        // a new attempt.
        QWriteLocker lock(&m_connectedLock);
        m_connected = false;
    }
    endAttempt();
}

void BleCheckWclThread::writeCommand(const QByteArray &bytes, const char *label)
{
    // Before a write characteristic is found, the command is dropped, not kept for later.
    if (m_write.isEmpty())
        return;
    const int result = m_kit->write(m_write, bytes);
    qDebug().noquote() << QStringLiteral("BleCheckWclThread::%1 written: %2").arg(QLatin1String(label)).arg(result);
}

void BleCheckWclThread::OnWriteDPI2Thread(int code)
{
    qDebug().noquote() << QStringLiteral("BleCheckWclThread::WriteDP: code %1").arg(code);
    // The code travels as the third value of the command, after the group and the DPI command
    // byte.
    writeCommand(command(DeviceCommandByte::Group, DeviceCommandByte::SetDpi, code), "WriteDP");
}

void BleCheckWclThread::OnWriteData2Ble(int a, int b, int c)
{
    qDebug().noquote() << QStringLiteral("BleCheckWclThread::WriteData2Ble: %1 %2 %3").arg(a).arg(b).arg(c);
    writeCommand(command(a, b, c), "WriteData2Ble");
}
