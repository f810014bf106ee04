/*
 * Gives the verdict the test has set, and can hold a probe or a waiting caller in place. One mutex
 * guards the state and one condition variable serves both waits, so a setter that can release a
 * wait changes its flag under the lock and then notifies all.
 */
#include "platform/fake/scripted_network_probe.h"

bool ScriptedNetworkProbe::probe(const std::atomic<bool> &)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_count;
    m_inside = true;
    m_wake.wait(lock, [this] { return !m_block; });
    m_inside = false;
    // Read after the wait, so an answer set while the probe was blocked is the one returned.
    return m_answer;
}

void ScriptedNetworkProbe::setAnswer(bool answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = answer;
}

int ScriptedNetworkProbe::probeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

void ScriptedNetworkProbe::setBlocking(bool block)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_block = block;
    }
    m_wake.notify_all();
}

bool ScriptedNetworkProbe::isBlocked() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // After a release m_inside stays true until the probing thread wakes, so m_block is checked
    // too.
    return m_inside && m_block;
}

bool ScriptedNetworkProbe::answerHoldsUntilChange() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_holds;
}

void ScriptedNetworkProbe::waitForChange(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_waiting = true;
    // A change reported before the wait ends it at once and is used up by it. m_interrupted is
    // never reset, so after interrupt() each later wait returns immediately.
    m_wake.wait_for(lock, bound, [this] { return m_changed || m_interrupted; });
    m_changed = false;
    m_waiting = false;
}

void ScriptedNetworkProbe::interrupt()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = true;
    }
    m_wake.notify_all();
}

void ScriptedNetworkProbe::setHoldsUntilChange(bool holds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holds = holds;
}

void ScriptedNetworkProbe::reportChange()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changed = true;
    }
    m_wake.notify_all();
}

bool ScriptedNetworkProbe::isWaiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
}
