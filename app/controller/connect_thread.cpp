#include "controller/connect_thread.h"

ConnectThread::ConnectThread() : ConnectThread(makeSystemNetworkProbe()) {}

ConnectThread::ConnectThread(std::unique_ptr<NetworkProbe> probe, int failureLimit)
    : m_probe(std::move(probe)), m_counter(failureLimit)
{
}

ConnectThread::~ConnectThread()
{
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
    QMutexLocker lock(&m_mutex);
    m_counter.record(ok);
}

void ConnectThread::stop()
{
    QMutexLocker lock(&m_sleepMutex);
    m_stop.store(true);
    m_wake.wakeAll();
}

void ConnectThread::run()
{
    while (!m_stop.load()) {
        probeOnce();
        QMutexLocker lock(&m_sleepMutex);
        if (!m_stop.load())
            m_wake.wait(&m_sleepMutex, PROBE_INTERVAL_MS);
    }
}
