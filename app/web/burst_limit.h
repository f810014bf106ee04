#pragma once
// At most `count` actions in any window of `windowMs` milliseconds; the rest are dropped. A
// run of drops is one burst, so the caller can log it once: the first drop of a burst is
// told apart from the others, and an allowed action ends the burst.

#include <QtGlobal>

#include <deque>

class BurstLimit {
public:
    enum Verdict { Allowed, FirstDropped, Dropped };

    BurstLimit(int count, qint64 windowMs) : m_count(count), m_windowMs(windowMs) {}

    Verdict take(qint64 nowMs)
    {
        if (!m_allowed.empty() && nowMs < m_allowed.back())
            m_allowed.clear(); // the clock was set back
        while (!m_allowed.empty() && nowMs - m_allowed.front() >= m_windowMs)
            m_allowed.pop_front();
        if (int(m_allowed.size()) < m_count) {
            m_allowed.push_back(nowMs);
            m_dropping = false;
            return Allowed;
        }
        ++m_dropped;
        if (m_dropping)
            return Dropped;
        m_dropping = true;
        return FirstDropped;
    }
    qint64 droppedTotal() const { return m_dropped; }

private:
    int m_count;
    qint64 m_windowMs;
    std::deque<qint64> m_allowed;
    bool m_dropping = false;
    qint64 m_dropped = 0;
};
