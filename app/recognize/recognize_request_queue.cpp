/*
 * Passes requests from pushing threads to a worker blocked in take(), with one mutex guarding both
 * the deque and the stop flag. After stop() every push is refused. Requests still waiting then are
 * never handed out.
 */
#include "recognize/recognize_request_queue.h"

#include "core/recognize_codes.h"

#include <algorithm>

namespace {
bool startsDictation(int code) { return code == RecognizeRequestCode::LiveDictation; }
} // namespace

bool RecognizeRequestQueue::push(int code, const QByteArray &data, const std::function<void()> &onAccepted)
{
    QMutexLocker lock(&m_mutex);
    // Codes other than LiveDictation count as one kind, so two different one-shot codes still
    // exclude each other.
    const bool kindWaits = std::any_of(m_pending.begin(), m_pending.end(), [code](const Request &r) {
        return startsDictation(r.code) == startsDictation(code);
    });
    if (kindWaits || m_stopped)
        return false;
    // Runs with the mutex held, so it must not call back into this queue.
    if (onAccepted)
        onAccepted();
    m_pending.push_back(Request{code, data});
    m_wake.wakeOne();
    return true;
}

std::optional<RecognizeRequestQueue::Request> RecognizeRequestQueue::take()
{
    QMutexLocker lock(&m_mutex);
    while (m_pending.empty() && !m_stopped)
        m_wake.wait(&m_mutex);
    if (m_stopped)
        return std::nullopt;
    Request r = std::move(m_pending.front());
    m_pending.pop_front();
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
