#pragma once
// The request queue of a recognize thread: at most one start of dictation and one other
// request (a one-shot recording) wait, taken in the order they came; a request that arrives
// while one of its kind is waiting is dropped (the caller tells the user). The two kinds
// wait apart because the mouse's keys overlap: the AI key's recording is released while
// the dictation pressed inside it may not have been taken up yet, and neither may cost the
// other its audio. The worker sleeps on a wait condition, so a request is taken up at once
// instead of after an idle sleep, and a stop request wakes it.

#include <QByteArray>
#include <QMutex>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <optional>

class RecognizeRequestQueue {
public:
    struct Request {
        int code = 0;
        QByteArray data; // PCM of a one-shot request; empty for a start of dictation
    };

    // Queues the request unless one of its kind is already waiting (then it is dropped:
    // false). onAccepted runs once the request is accepted and before any worker can take
    // it, so what it prepares is in place when the request is taken up.
    bool push(int code, const QByteArray &data = QByteArray(), const std::function<void()> &onAccepted = {});
    // Blocks until a request can be taken (returns the oldest) or stop() was called (nullopt).
    std::optional<Request> take();
    // Makes take() return nullopt from now on, waking a waiting worker.
    void stop();
    bool stopped();

private:
    QMutex m_mutex;
    QWaitCondition m_wake;
    std::deque<Request> m_pending; // oldest first; at most one of each kind
    bool m_stopped = false;
};
