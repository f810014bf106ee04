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

KeyJob::KeyJob(KeyTarget target, size_t erase, std::u32string text)
    : m_target(target), m_erase(erase), m_text(std::move(text))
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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
        if (m_begun || m_done)
            return;
        m_done = true;
    }
    m_doneChanged.notify_all();
}

bool KeyJob::begin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelled || m_done)
        return false;
    m_begun = true;
    return true;
}

bool KeyJob::cancelled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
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

void KeyJob::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_doneChanged.notify_all();
}

std::shared_ptr<KeyJob> KeyOutput::submit(KeyTarget target, size_t erase, const std::u32string &text)
{
    auto job = std::make_shared<KeyJob>(target, erase, typableText(text));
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
    return unsigned(2 * (job->erase() + job->text().size()));
}
} // namespace

unsigned KeyOutput::pressBackspace() { return queuedEvents(*this, 1, {}); }
unsigned KeyOutput::pressEnter() { return queuedEvents(*this, 0, U"\n"); }
unsigned KeyOutput::typeUnicodeChar(char32_t codePoint) { return queuedEvents(*this, 0, std::u32string(1, codePoint)); }
unsigned KeyOutput::typeCodePoints(const std::u32string &text) { return queuedEvents(*this, 0, text); }
