#include "recognize/recognize_request_queue.h"

bool RecognizeRequestQueue::push(int code, const QByteArray &data, const std::function<void()> &onAccepted)
{
    QMutexLocker lock(&m_mutex);
    if (m_pending || m_stopped)
        return false;
    if (onAccepted)
        onAccepted();
    m_pending = Request{code, data};
    m_wake.wakeOne();
    return true;
}

std::optional<RecognizeRequestQueue::Request> RecognizeRequestQueue::take()
{
    QMutexLocker lock(&m_mutex);
    while (!m_pending && !m_stopped)
        m_wake.wait(&m_mutex);
    if (m_stopped)
        return std::nullopt;
    std::optional<Request> r = std::move(m_pending);
    m_pending.reset();
    return r;
}

void RecognizeRequestQueue::stop()
{
    QMutexLocker lock(&m_mutex);
    m_stopped = true;
    m_wake.wakeAll();
}

bool RecognizeRequestQueue::stopped()
{
    QMutexLocker lock(&m_mutex);
    return m_stopped;
}
