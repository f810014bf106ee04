/*
 * Turns erase counts and text into jobs for a backend and tracks each job until it is done.
 * submit() filters the text, then finishes an empty or targetless job itself or hands it to
 * queue(); the backend side reports through begin(), delivered() and finish(). Every route to done
 * goes through markDone(), which wakes waiters and runs the callback. dropReason() decides whether
 * a job may still be typed, from its own state, the user watch and the job before it.
 */
#include "platform/key_output.h"

#include "platform/installed_instance.h"

namespace {
InstalledInstance<KeyOutput> g_output;

bool typable(char32_t c)
{
    if (c == U'\t' || c == U'\n')
        return true;
    return c >= 0x20 && !(c >= 0x7F && c < 0xA0) && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
}
} // namespace

KeyOutput *keyOutput() { return g_output.get(); }
void setKeyOutput(KeyOutput *output) { g_output.set(output); }

std::u32string typableText(const std::u32string &text)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // CR LF counts as one break and a lone CR as another, so a CR LF b CR c becomes a LF b LF
        // c.
        if (c == U'\r') {
            if (i + 1 < text.size() && text[i + 1] == U'\n')
                ++i;
            c = U'\n';
        }
        if (typable(c))
            out.push_back(c);
    }
    return out;
}

bool UserInputWatch::acted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_acted;
}

void UserInputWatch::setActed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_acted = true;
}

bool UserInputWatch::focusIsTheUsers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_focusIsTheUsers;
}

void UserInputWatch::userMoved()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_focusIsTheUsers = true;
}

void UserInputWatch::focusChanged()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_focusIsTheUsers = false;
}

bool UserInputWatch::grabKept() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The mutex guards the pointer; the value is atomic because watches that share it lock
    // different mutexes.
    return *m_grab == Held;
}

// Shares the record instead of copying it, so a later grabChanged() on either watch is seen by
// both. The two locks are taken one after the other, never together, so watches adopting from each
// other cannot deadlock.
void UserInputWatch::keepGrabOf(const UserInputWatch &earlier)
{
    std::shared_ptr<std::atomic<int>> grab;
    {
        std::lock_guard<std::mutex> lock(earlier.m_mutex);
        grab = earlier.m_grab;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_grab = std::move(grab);
}

// Writes into the record itself, so after keepGrabOf() it overwrites the earlier watch's value
// too.
void UserInputWatch::setGrabAtStart(bool held)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *m_grab = held ? Held : NoGrab;
}

// Once changed, never held again: a grab that ended and began anew may be anyone's.
void UserInputWatch::grabChanged()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *m_grab = Changed;
}

KeyJob::KeyJob(KeyTarget target, size_t erase, std::u32string text, Chain chain)
    : m_target(target), m_erase(erase), m_text(std::move(text)), m_watch(std::move(chain.watch)),
      m_after(std::move(chain.after))
{
}

bool KeyJob::waitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_doneChanged.wait_for(lock, timeout, [this] { return m_done; });
}

bool KeyJob::done() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
}

void KeyJob::cancel()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cancelled = true;
    // A job already begun is left for the backend to end with finish(); until then only the flag
    // is set.
    if (m_begun || m_done)
        return;
    markDone(lock);
}

bool KeyJob::begin()
{
    // Asked before locking, because dropReason() takes the same non-recursive mutex. m_done is
    // checked afterwards, since cancel() may have finished the job in between.
    const bool dropped = cancelled();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_done)
        return false;
    if (!dropped) {
        m_begun = true;
        return true;
    }
    markDone(lock);
    return false;
}

// Needs the lock held and returns with it released. The callback is moved out first, so it runs
// once and may call back into the job.
void KeyJob::markDone(std::unique_lock<std::mutex> &lock)
{
    m_done = true;
    std::function<void()> call = std::move(m_whenDone);
    m_whenDone = nullptr;
    lock.unlock();
    m_doneChanged.notify_all();
    if (call)
        call();
}

void KeyJob::whenDone(std::function<void()> call)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_done) {
        // There is one slot: a second callback set before the job is done replaces the first.
        m_whenDone = std::move(call);
        return;
    }
    lock.unlock();
    call();
}

const char *KeyJob::dropReason() const
{
    std::shared_ptr<KeyJob> after;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cancelled)
            return "cancelled";
        if (m_brokenChain)
            return m_brokenChain;
        if (KeyClock::now() >= m_deadline)
            return "its deadline has passed";
        after = m_after;
    }
    if (m_watch && m_watch->acted())
        return "the user pressed a key or a button";
    if (!after)
        return nullptr;
    // The edit before is asked without holding this one's lock (the chain is only ever
    // walked backwards, so locks are taken in one order).
    const char *broken = nullptr;
    // whole() is asked first: an edit typed in full may be cancelled or pass its deadline
    // afterwards, and that must not break the chain. While the earlier edit is still pending
    // nothing is recorded, and the next call asks again.
    bool decided = true;
    if (after->whole())
        broken = nullptr;
    else if (after->dropReason())
        broken = "the edit before it was dropped";
    else if (after->done())
        broken = "the edit before it was not typed whole";
    else
        decided = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (broken)
        m_brokenChain = broken;
    if (decided)
        m_after.reset(); // decided: the rest of the chain needs it no more
    return broken;
}

void KeyJob::setDeadline(KeyClock::time_point deadline)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deadline = std::min(m_deadline, deadline);
}

bool KeyJob::whole() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 2 erases and 3 characters asked, 2 and 2 delivered is not whole. An empty job is whole
    // once done, so it does not break a chain.
    return m_done && m_erased == m_erase && m_typed.size() == m_text.size();
}

size_t KeyJob::erased() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_erased;
}

std::u32string KeyJob::typed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_typed;
}

void KeyJob::delivered(size_t backspaces, const std::u32string &characters)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_erased += backspaces;
    m_typed += characters;
}

bool KeyJob::keyboardTaken() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_keyboardTaken;
}

void KeyJob::setKeyboardTaken()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keyboardTaken = true;
}

void KeyJob::finish()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // cancel() or begin() may have finished the job already.
    if (!m_done)
        markDone(lock);
}

std::shared_ptr<UserInputWatch> KeyOutput::watchUser() { return std::make_shared<UserInputWatch>(); }

std::shared_ptr<KeyJob> KeyOutput::submit(KeyTarget target, size_t erase, const std::u32string &text,
                                          KeyJob::Chain chain)
{
    // Filtered before the emptiness test: a lone control character with nothing to erase becomes
    // an empty job and does not reach queue().
    auto job = std::make_shared<KeyJob>(target, erase, typableText(text), std::move(chain));
    if (!target || (erase == 0 && job->text().empty()))
        job->finish();
    else
        queue(job);
    return job;
}

namespace {
unsigned queuedEvents(KeyOutput &out, size_t erase, const std::u32string &text)
{
    const KeyTarget target = out.focusTarget();
    const auto job = out.submit(target, erase, text);
    // A finished job was dropped whole (or was empty); anything else is on its way.
    if (job->done() && job->erased() == 0 && job->typed().empty())
        return 0;
    // A press and a release per key, counted on the filtered text: CR LF alone is one character,
    // so 2 events.
    return unsigned(2 * (job->erase() + job->text().size()));
}
} // namespace

unsigned KeyOutput::pressBackspace() { return queuedEvents(*this, 1, {}); }
unsigned KeyOutput::pressEnter() { return queuedEvents(*this, 0, U"\n"); }
unsigned KeyOutput::typeUnicodeChar(char32_t codePoint) { return queuedEvents(*this, 0, std::u32string(1, codePoint)); }
unsigned KeyOutput::typeCodePoints(const std::u32string &text) { return queuedEvents(*this, 0, text); }
