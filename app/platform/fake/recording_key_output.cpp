/*
 * Applies edits to one string per window, with all state under a single mutex. queue() begins a
 * job and delivers it at once or, while held, parks it for release(). Focus and cancellation are
 * judged at delivery, so a change made during a hold decides what happens to the parked jobs.
 */
#include "recording_key_output.h"

#include <QString>

#include <algorithm>

KeyTarget RecordingKeyOutput::focusTarget()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_focus;
}

void RecordingKeyOutput::setFocus(KeyTarget window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_focus = window;
}

void RecordingKeyOutput::hold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
}

void RecordingKeyOutput::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = false;
    // The lock is kept for the whole loop, so a job queued from another thread cannot overtake the
    // parked ones.
    while (!m_waiting.empty()) {
        deliver(m_waiting.front());
        m_waiting.pop_front();
    }
}

void RecordingKeyOutput::queue(const std::shared_ptr<KeyJob> &job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // begin() comes before the held check, so a parked job has already begun.
    if (!job->begin())
        return;
    if (m_held)
        m_waiting.push_back(job); // being typed, slowly
    else
        deliver(job);
}

void RecordingKeyOutput::userActs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &w : m_watches)
        if (const auto watch = w.lock())
            watch->setActed();
}

void RecordingKeyOutput::setUntypable(const std::u32string &characters)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_untypable = characters;
}

std::shared_ptr<UserInputWatch> RecordingKeyOutput::watchUser()
{
    auto watch = std::make_shared<UserInputWatch>();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Watches are held weakly; expired ones are removed here so the list does not keep growing.
    m_watches.erase(std::remove_if(m_watches.begin(), m_watches.end(), [](const auto &w) { return w.expired(); }),
                    m_watches.end());
    m_watches.push_back(watch);
    return watch;
}

void RecordingKeyOutput::deliver(const std::shared_ptr<KeyJob> &job)
{
    if (job->cancelled() || job->target() != m_focus) {
        job->finish();
        return;
    }
    std::u32string &window = m_windows[m_focus];
    // A Backspace counts as a press even when the window is already empty.
    for (size_t i = 0; i < job->erase(); ++i) {
        ++m_backspaces;
        if (!window.empty())
            window.pop_back();
    }
    // With "abcd" and 'c' untypable, only "ab" is typed. When nothing matches, find_first_of gives
    // npos and substr keeps the whole text.
    const std::u32string text = job->text().substr(0, job->text().find_first_of(m_untypable));
    for (char32_t c : text)
        ++(c == U'\n' ? m_enters : m_characters);
    window += text;
    // Reports the text after the cut, not the text requested.
    job->delivered(job->erase(), text);
    job->finish();
}

std::u32string RecordingKeyOutput::text(KeyTarget window) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_windows.find(window);
    return it == m_windows.end() ? std::u32string() : it->second;
}

std::string RecordingKeyOutput::textUtf8(KeyTarget window) const
{
    // text() takes the mutex itself; locking here as well would deadlock, since std::mutex is not
    // recursive.
    const std::u32string t = text(window);
    return QString::fromUcs4(reinterpret_cast<const uint *>(t.data()), int(t.size())).toStdString();
}

int RecordingKeyOutput::backspaces() const { std::lock_guard<std::mutex> l(m_mutex); return m_backspaces; }
int RecordingKeyOutput::enters() const { std::lock_guard<std::mutex> l(m_mutex); return m_enters; }
int RecordingKeyOutput::characters() const { std::lock_guard<std::mutex> l(m_mutex); return m_characters; }

// Resets texts and counters only: focus, hold, parked jobs, watches and untypable characters stay.
void RecordingKeyOutput::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windows.clear();
    m_backspaces = m_enters = m_characters = 0;
}

// The earlier output is saved before this one replaces it, so nested scopes restore correctly when
// destroyed in reverse order.
ScopedRecordingKeyOutput::ScopedRecordingKeyOutput() : m_previous(keyOutput()) { setKeyOutput(this); }
ScopedRecordingKeyOutput::~ScopedRecordingKeyOutput() { setKeyOutput(m_previous); }
