/*
 * Runs the probe loop and turns single probe results into a steadier verdict. Each pass records
 * one result in the counter, tells the listener if the verdict turned, then either waits for a
 * reported change or pauses for the interval. Separate mutexes guard the counter, the listener and
 * the pause.
 */
#include "controller/connect_thread.h"

#include "core/service_config.h"

#include <QDebug>

QString configuredProbeHost()
{
    // A missing and an unusable value are told apart in the log (by key, never by value).
    const std::optional<QString> configured = ServiceConfig::requireHost(QString::fromLatin1(PROBE_HOST_KEY), "network probe");
    QString host;
    quint16 port = 0;
    if (configured && ServiceConfig::splitHostPort(*configured, 0, &host, &port))
        return host;
    qInfo() << "network probe: judging by the network interfaces only";
    return QString();
}

ConnectThread::ConnectThread() : ConnectThread(makeSystemNetworkProbe(configuredProbeHost())) {}

ConnectThread::ConnectThread(std::unique_ptr<NetworkProbe> probe, int failureLimit)
    : m_probe(std::move(probe)), m_counter(failureLimit)
{
}

ConnectThread::~ConnectThread()
{
    // The loop must have ended before the members it uses are destroyed, hence stop first, then
    // wait.
    stop();
    wait();
}

bool ConnectThread::isNetworkOk() const
{
    QMutexLocker lock(&m_mutex);
    return m_counter.isOk();
}

void ConnectThread::probeOnce()
{
    const bool ok = m_probe && m_probe->probe(m_stop);
    if (m_stop.load())
        return; // an interrupted probe says nothing about the network
    bool turned;
    {
        QMutexLocker lock(&m_mutex);
        const bool before = m_counter.isOk();
        m_counter.record(ok);
        // With a limit of 4, failures one to four leave the verdict true; the fifth makes the
        // count 5 and turns it, and one success turns it back.
        turned = m_counter.isOk() != before;
    }
    if (!turned)
        return;
    // Held during the call, so setVerdictListener blocks until a running listener returns; a
    // listener must not call it itself. m_mutex is already free, so isNetworkOk() can be called.
    QMutexLocker lock(&m_listenerMutex);
    if (m_listener)
        m_listener();
}

void ConnectThread::setVerdictListener(std::function<void()> listener)
{
    QMutexLocker lock(&m_listenerMutex);
    m_listener = std::move(listener);
}

void ConnectThread::stop()
{
    // Taking the sleep mutex keeps the wake-up from falling between run()'s check of m_stop and
    // its wait, where it would be lost.
    QMutexLocker lock(&m_sleepMutex);
    m_stop.store(true);
    m_wake.wakeAll();
    if (m_probe)
        m_probe->interrupt();
}

void ConnectThread::run()
{
    while (!m_stop.load()) {
        probeOnce();
        bool rest;
        {
            QMutexLocker lock(&m_mutex);
            rest = m_counter.atRest();
        }
        if (rest && m_probe && m_probe->answerHoldsUntilChange()) {
            m_probe->waitForChange(std::chrono::milliseconds(REST_BOUND_MS));
            continue;
        }
        QMutexLocker lock(&m_sleepMutex);
        if (!m_stop.load())
            m_wake.wait(&m_sleepMutex, PROBE_INTERVAL_MS);
    }
}
