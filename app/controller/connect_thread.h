#pragma once
// The network probe thread: probes every 256 ms whether the network is usable and forgives
// up to four failures in a row, so one slow lookup does not flip the state. Once the count
// is at rest (after a success, or past the limit) and the probe's answer cannot change
// without a reported change (nothing to look up), the thread sleeps until that change
// instead of waking four times a second. The controller reads the verdict through
// isNetworkOk(), told of each change.
//
// Service configuration (services.ini): "probe/host" — the host name resolved by each probe.

#include "platform/network_probe.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

// Consecutive failures, capped at limit + 1. Not locked: its owner guards it.
class FailureCounter {
public:
    explicit FailureCounter(int limit) : m_limit(limit) {}
    void record(bool success)
    {
        if (success)
            m_count = 0;
        else if (m_count <= m_limit)
            ++m_count;
    }
    bool isOk() const { return m_count <= m_limit; }
    // Recording the last answer again would change nothing.
    bool atRest() const { return m_count == 0 || m_count > m_limit; }
    int count() const { return m_count; }
    int limit() const { return m_limit; }

private:
    int m_limit;
    int m_count = 0;
};

// Service-configuration key of the probe host (a host name; a ":port" is ignored).
inline constexpr const char *PROBE_HOST_KEY = "probe/host";

// The configured probe host without its port; empty (and the missing or unusable key logged)
// when there is none, so the interfaces alone decide.
QString configuredProbeHost();

class ConnectThread : public QThread {
public:
    static constexpr int PROBE_INTERVAL_MS = 256;
    static constexpr int FAILURE_LIMIT = 4;
    // A resting probe looks again at least this often, change or not.
    static constexpr int REST_BOUND_MS = 60000;

    // Probes with the system backend and the configured probe host.
    ConnectThread();
    explicit ConnectThread(std::unique_ptr<NetworkProbe> probe, int failureLimit = FAILURE_LIMIT);
    ~ConnectThread() override;

    // True from the start until more than the failure limit of probes in a row have failed.
    bool isNetworkOk() const;
    // Called on the probe thread after each probe that turned the verdict; once this returns,
    // the previous listener is not called any more (an empty one ends the calls).
    void setVerdictListener(std::function<void()> listener);

    // One probe and its count; what each pass of the loop does.
    void probeOnce();

    // Asks the loop to end: it leaves its pause at once and a pending lookup soon after.
    void stop();

protected:
    void run() override;

private:
    std::unique_ptr<NetworkProbe> m_probe;
    mutable QMutex m_mutex;
    FailureCounter m_counter;
    QMutex m_listenerMutex;
    std::function<void()> m_listener;
    std::atomic<bool> m_stop{false};
    QMutex m_sleepMutex;
    QWaitCondition m_wake;
};
