#pragma once
// A NetworkProbe for tests: answers from a settable verdict, counts its probes, and can be
// made to block (like a lookup that never returns) until released.

#include "platform/network_probe.h"

#include <condition_variable>
#include <mutex>

class ScriptedNetworkProbe : public NetworkProbe {
public:
    explicit ScriptedNetworkProbe(bool answer = true) : m_answer(answer) {}

    bool probe(const std::atomic<bool> &cancel) override;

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
    int m_count = 0;
};
