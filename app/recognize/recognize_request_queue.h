#pragma once
// The request queue of a recognize thread: at most one request waits; a request that
// arrives while one is waiting is dropped (the caller tells the user). The worker sleeps on a wait condition, so a
// request is taken up at once instead of after an idle sleep, and a stop request wakes it.

#include <QByteArray>
#include <QMutex>
#include <QWaitCondition>

#include <functional>
#include <optional>

class RecognizeRequestQueue {
public:
    struct Request {
        int code = 0;
        QByteArray data; // PCM of a one-shot request; empty for a start of dictation
    };

    // Queues the request unless one is already waiting (then it is dropped: false).
    // onAccepted runs once the request is accepted and before any worker can take it, so
    // what it prepares is in place when the request is taken up.
    bool push(int code, const QByteArray &data = QByteArray(), const std::function<void()> &onAccepted = {});
    // Blocks until a request can be taken (returns it) or stop() was called (nullopt).
    std::optional<Request> take();
    // Makes take() return nullopt from now on, waking a waiting worker.
    void stop();
    bool stopped();

private:
    QMutex m_mutex;
    QWaitCondition m_wake;
    std::optional<Request> m_pending;
    bool m_stopped = false;
};
