#pragma once
// A NetworkProbe for tests: answers from a settable verdict, counts its probes, and can be
// made to block (like a lookup that never returns) until released. Made to hold its answer
// until a change, it waits in waitForChange() until reportChange() or interrupt().

#include "platform/network_probe.h"

#include <condition_variable>
#include <mutex>

class ScriptedNetworkProbe : public NetworkProbe {
public:
    explicit ScriptedNetworkProbe(bool answer = true) : m_answer(answer) {}

    bool probe(const std::atomic<bool> &cancel) override;
    bool answerHoldsUntilChange() const override;
    void waitForChange(std::chrono::milliseconds bound) override;
    void interrupt() override;

    void setHoldsUntilChange(bool holds);
    // A change the system reported: a waiting caller probes again.
    void reportChange();
    // Whether a caller is waiting for a change right now.
    bool isWaiting() const;

    void setAnswer(bool answer);
    int probeCount() const;
    // While blocking, probe() waits, ignoring cancel, until unblocked.
    void setBlocking(bool block);
    // Whether a probe is waiting right now.
    bool isBlocked() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_answer;
    bool m_block = false;
    bool m_inside = false;
    bool m_holds = false;
    bool m_waiting = false;
    bool m_changed = false;
    bool m_interrupted = false;
    int m_count = 0;
};
