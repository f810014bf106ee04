#pragma once
// The Bluetooth LE link: a watcher thread that finds the paired mouse, and on the GUI thread
// the GATT work through the Bluetooth kit (connect, service 0xFFF0, notify characteristic
// ending in 0xB8, write characteristic ending in 0xB9). Every notification goes out unparsed
// as audioSignal. Every wait ends when stop() is called; the steps before subscribing have a
// deadline, so a kit that never answers cannot hold the watcher.

#include "platform/ble_kit.h"

#include <QMutex>
#include <QReadWriteLock>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>

class BleCheckWclThread : public QThread
{
    Q_OBJECT

public:
    struct Timing {
        int unpairedMs = 3000;
        int connectedMs = 2000;
        int pauseMs = 1000;
        int attemptDeadlineMs = 30000; // connecting up to a subscription
        int settleSecs = 4;
    };

    // The kit lives on the GUI thread and outlives the watcher; so does this object.
    explicit BleCheckWclThread(platform::BleKit *kit, QObject *parent = nullptr);
    ~BleCheckWclThread() override;

    void setTiming(const Timing &timing) { m_timing = timing; }
    // Seconds since the epoch; tests set their own clock.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    static bool isCandidate(const QString &name, const QString &address);

    bool CheckBlePairedWinBle() const;
    bool isConnectionSettled() const;
    bool isConnected() const;
    void stop();

signals:
    void SendConnectSignal();
    void audioSignal(QByteArray value);
    void resetAttemptSignal(); // watcher -> GUI thread

public slots:
    void OnSendConnectSlot();
    void OnWriteDPI2Thread(int code);
    void OnWriteData2Ble(int a, int b, int c);

protected:
    void run() override;

private slots:
    void resetAttempt();
    void onKitConnected();
    void onKitChanged(QByteArray value);
    void onKitDisconnected(int reason);

private:
    bool running() const;
    void RunA();
    void logPresence(bool present);
    void endAttempt();
    // Sleeps up to ms; false when stop() came.
    bool pause(int ms);
    void writeCommand(const QByteArray &bytes, const char *label);

    platform::BleKit *m_kit;
    Timing m_timing;
    std::function<qint64()> m_clock;

    mutable QReadWriteLock m_runningLock;
    bool m_running = true;
    mutable QReadWriteLock m_connectedLock;
    bool m_connected = false;
    qint64 m_connectTime = 0;

    // The watcher thread's own: the presence last logged (-1 none yet) and when.
    int m_loggedPresence = -1;
    qint64 m_presenceLoggedAt = 0;

    QMutex m_waitMutex;
    QWaitCondition m_wake;
    std::atomic<bool> m_attemptDone{false};

    QMutex m_candidatesMutex;
    QStringList m_candidates;
    int m_candidateIndex = -1;

    platform::BleGattCharacteristic m_notify;
    platform::BleGattCharacteristic m_write;
};
