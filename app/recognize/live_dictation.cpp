#include "recognize/live_dictation.h"

#include "core/common.h"
#include "platform/key_output.h"
#include "platform/keystroke.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "asr/xf_recognizer.h"
#include "core/road_trace.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <mutex>

namespace {

// A correction that keeps fewer than this many characters of the replaced text erases
// and retypes the whole of it.
constexpr size_t kMinKeptPrefix = 5;
constexpr int kOpenChecks = 100;
constexpr unsigned long kFeedWaitBoundMs = 250;

} // namespace

int CommonPrefixLength(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const int n = std::min(a.size(), b.size());
    int i = 0;
    while (i < n && a.at(i) == b.at(i))
        ++i;
    return i;
}

size_t CommonPrefixLength(const std::u32string &a, const std::u32string &b)
{
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

size_t TypeWideString(const std::wstring &text)
{
    KeyOutput *out = keyOutput();
    if (!out)
        return 0;
    const auto job = out->submit(out->focusTarget(), 0, std::u32string(text.begin(), text.end()));
    return job->done() ? job->typed().size() : job->text().size();
}

std::optional<PressPlace> PressPlace::now()
{
    KeyOutput *out = keyOutput();
    if (!out)
        return std::nullopt;
    return PressPlace{out->focusTarget(), out->watchUser()};
}

TypingWindow TypingWindow::decide(const std::optional<PressPlace> &press)
{
    KeyOutput *out = keyOutput();
    if (!out)
        return {};
    KeyTarget window = out->focusTarget();
    if (press && window != press->focus) {
        // Read after the focus: the user's input that moved it, and any change after it,
        // has been made by now.
        out->readUserInput();
        if (!press->watch || !press->watch->focusIsTheUsers()) {
            qWarning("LiveTyping: the focus moved while the key was held, not by the user; "
                     "nothing of the utterance is typed");
            window = 0;
        }
    }
    // From here on a press of the user's ends the utterance's typing.
    std::shared_ptr<UserInputWatch> watch = out->watchUser();
    // A keyboard grab is where the user's keys went only in the window of the press.
    if (press && press->watch && window == press->focus)
        watch->keepGrabOf(*press->watch);
    return {window, std::move(watch)};
}

struct LiveTyping::NoticeBoard {
    std::mutex mutex; // held while telling, so an owner that clears waits for a notice under way
    const void *owner = nullptr;
    WordsNotTypedNotice notice;
};

// Every edit of one utterance, in order. Once the utterance has ended and each edit is
// done, what they delivered is replayed: text of the utterance that its window does not
// hold is logged by its size and told, once. The edits' callbacks keep it until then.
class LiveTyping::Outcome : public std::enable_shared_from_this<Outcome> {
public:
    explicit Outcome(std::shared_ptr<NoticeBoard> notices) : m_notices(std::move(notices)) {}

    void add(const std::shared_ptr<KeyJob> &job)
    {
        size_t index;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            index = m_delivered.size();
            m_delivered.emplace_back();
            ++m_open;
        }
        const KeyJob *edit = job.get(); // alive while it calls back
        job->whenDone([self = shared_from_this(), index, edit] {
            self->editDone(index, edit->erased(), edit->typed(), edit->keyboardTaken());
        });
    }

    // The utterance has ended; `text` is all of it, as it should stand in its window.
    void end(std::u32string text)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ended = true;
        m_text = std::move(text);
        judgeWhenThrough(lock);
    }

private:
    void editDone(size_t index, size_t erased, std::u32string typed, bool keyboardTaken)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_delivered[index] = {erased, std::move(typed)};
        m_keyboardTaken = m_keyboardTaken || keyboardTaken;
        --m_open;
        judgeWhenThrough(lock);
    }

    void judgeWhenThrough(std::unique_lock<std::mutex> &lock)
    {
        if (!m_ended || m_open > 0 || m_judged)
            return;
        m_judged = true;
        std::u32string window;
        for (const auto &edit : m_delivered) {
            window.resize(window.size() - std::min(edit.first, window.size()));
            window += edit.second;
        }
        // Words the window keeps that the service withdrew are told as well as missing ones.
        const size_t matching = CommonPrefixLength(window, m_text);
        const size_t total = m_text.size();
        const size_t missing = total - matching;
        const size_t extra = window.size() - matching;
        const bool keyboardTaken = m_keyboardTaken;
        lock.unlock();
        if (missing == 0 && extra == 0)
            return;
        qWarning("LiveTyping: the window matches the first %zu of the utterance's %zu characters; "
                 "after them %zu of its characters are missing and %zu others stand there%s",
                 matching, total, missing, extra, keyboardTaken ? "; another client held the keyboard" : "");
        std::lock_guard<std::mutex> noticeLock(m_notices->mutex);
        if (m_notices->notice)
            m_notices->notice(WordsNotTyped{missing > 0 ? missing : extra, keyboardTaken});
    }

    const std::shared_ptr<NoticeBoard> m_notices;
    std::mutex m_mutex;
    std::vector<std::pair<size_t, std::u32string>> m_delivered; // per edit: Backspaces, characters
    size_t m_open = 0;
    bool m_ended = false;
    bool m_judged = false;
    bool m_keyboardTaken = false;
    std::u32string m_text;
};

LiveTyping::LiveTyping()
    : m_notices(std::make_shared<NoticeBoard>()), m_outcome(std::make_shared<Outcome>(m_notices))
{
}

void LiveTyping::setLimits(const Limits &limits)
{
    QMutexLocker locker(&m_lock);
    m_limits = limits;
}

void LiveTyping::setWordsNotTypedNotice(const void *owner, WordsNotTypedNotice notice)
{
    std::lock_guard<std::mutex> lock(m_notices->mutex);
    m_notices->owner = owner;
    m_notices->notice = std::move(notice);
}

void LiveTyping::clearWordsNotTypedNotice(const void *owner)
{
    std::lock_guard<std::mutex> lock(m_notices->mutex);
    if (m_notices->owner != owner)
        return;
    m_notices->owner = nullptr;
    m_notices->notice = nullptr;
}

void LiveTyping::decideWindow()
{
    m_window = TypingWindow::decide(m_press);
    // No window: nothing of the utterance is typed; its verdict at the end tells the user.
    if (!m_window->window)
        m_stopped = true;
}

// Counts the edits whose outcome is known, oldest first. Once one did not deliver every
// key, those chained behind it deliver nothing: the window holds what was counted.
void LiveTyping::collect()
{
    while (!m_pending.empty() && m_pending.front()->done()) {
        const std::shared_ptr<KeyJob> job = std::move(m_pending.front());
        m_pending.pop_front();
        m_typed.resize(m_typed.size() - std::min(job->erased(), m_typed.size()));
        m_typed += job->typed();
        if (!job->whole()) {
            qWarning("LiveTyping: keys of the utterance were dropped; it goes on from what its window holds");
            for (const auto &later : m_pending)
                later->cancel();
            m_pending.clear();
        }
    }
    if (m_pending.empty())
        m_planned = m_typed;
}

void LiveTyping::forget()
{
    std::u32string all;
    for (const auto &entry : m_results)
        all += entry.second;
    m_outcome->end(std::move(all));
    m_outcome = std::make_shared<Outcome>(m_notices);
    if (!m_pending.empty()) {
        // Not waited for: they are typed, or dropped at the deadline.
        const Clock::time_point deadline = m_deadline.value_or(Clock::now() + m_limits.keysDeadline);
        for (const auto &job : m_pending)
            job->setDeadline(deadline);
        m_pending.clear();
    }
    m_results.clear();
    m_typed.clear();
    m_planned.clear();
    m_window.reset();
    m_press.reset();
    m_deadline.reset();
    m_handedOut = 0;
    m_capped = false;
    m_stopped = false;
}

void LiveTyping::beginUtterance(std::optional<Clock::time_point> released, std::optional<TypingWindow> window,
                                std::optional<PressPlace> press)
{
    QMutexLocker locker(&m_lock);
    forget();
    if (released)
        m_deadline = *released + m_limits.keysDeadline;
    m_window = std::move(window);
    m_press = std::move(press);
}

void LiveTyping::released(Clock::time_point when, bool byKey)
{
    QMutexLocker locker(&m_lock);
    if (!m_window && byKey)
        decideWindow();
    if (m_deadline)
        return;
    m_deadline = when + m_limits.keysDeadline;
    for (const auto &job : m_pending)
        job->setDeadline(*m_deadline);
}

void LiveTyping::onResult(int sn, const std::string &text, const std::vector<int> &range, bool final)
{
    QMutexLocker locker(&m_lock);
    if (sn == 0 && text.empty() && range.empty() && final) {
        // End of the utterance (or an empty final reply without a result: nothing follows).
        forget();
        return;
    }
    collect();

    // The results this reply replaces: only those this utterance holds, never itself.
    std::map<int, std::u32string> next = m_results;
    int firstAffected = sn;
    if (range.size() == 2 && range[0] <= range[1]) {
        for (auto it = next.lower_bound(range[0]); it != next.end() && it->first <= range[1];) {
            if (it->first == sn) {
                ++it;
                continue;
            }
            firstAffected = std::min(firstAffected, it->first);
            it = next.erase(it);
        }
    }
    next[sn] = typableText(utf8ToCodePoints(text));

    std::u32string target;
    for (const auto &entry : next)
        target += entry.second;

    // Where the changed results begin in the typed text.
    size_t changeStart = 0;
    for (const auto &entry : m_results) {
        if (entry.first >= firstAffected)
            break;
        changeStart += entry.second.size();
    }

    // The edit starts from what the window holds once the queued edits are through.
    size_t keep = CommonPrefixLength(m_planned, target);
    if (keep < m_planned.size()) {
        const size_t start = std::min(changeStart, keep);
        if (keep - start < kMinKeptPrefix)
            keep = start;
    }
    m_results = std::move(next);

    KeyOutput *out = keyOutput();
    if (m_stopped || !out)
        return;
    if (m_window && m_window->watch && m_window->watch->acted()) {
        qWarning("LiveTyping: the user pressed a key or a button; the rest of this utterance is dropped");
        m_stopped = true;
        for (const auto &job : m_pending)
            job->cancel();
        return;
    }
    const size_t erase = m_planned.size() - keep;
    std::u32string rest = target.substr(keep);
    const size_t allowed = m_limits.maxCharacters - std::min(m_handedOut, m_limits.maxCharacters);
    if (rest.size() > allowed) {
        if (erase > 0) {
            // Erasing what it could not type again would lose the user's words.
            qWarning("LiveTyping: a correction of %zu characters would pass the limit of %zu typed "
                     "characters; it is dropped", rest.size(), m_limits.maxCharacters);
            return;
        }
        if (!m_capped)
            qWarning("LiveTyping: the utterance reached its limit of %zu typed characters; the "
                     "rest is dropped", m_limits.maxCharacters);
        m_capped = true;
        rest.resize(allowed);
    }
    if (erase == 0 && rest.empty())
        return;
    if (!m_window) {
        decideWindow(); // its first text
        if (m_stopped)
            return;
    }
    m_handedOut += rest.size();
    KeyJob::Chain chain{m_pending.empty() ? nullptr : m_pending.back(), m_window->watch};
    const std::shared_ptr<KeyJob> job = out->submit(m_window->window, erase, rest, std::move(chain));
    m_outcome->add(job);
    if (m_deadline)
        job->setDeadline(*m_deadline);
    m_planned = m_planned.substr(0, keep) + rest;
    m_pending.push_back(job);
    collect(); // an output that types at once has already delivered it
}

void LiveTyping::endUtterance()
{
    QMutexLocker locker(&m_lock);
    forget();
}

std::u32string LiveTyping::typedText()
{
    QMutexLocker locker(&m_lock);
    if (!m_pending.empty())
        m_pending.back()->waitFor(m_limits.keysDeadline);
    for (const auto &job : m_pending)
        job->waitFor(std::chrono::milliseconds(0));
    collect();
    return m_typed;
}

LiveDictationLink::LiveDictationLink(const Constants &constants, std::function<XFRecognizer *()> client)
    : m_constants(constants), m_client(std::move(client))
{
}

void LiveDictationLink::prepareUtterance()
{
    // The window its words are meant for; asked before the lock, which the feeder needs.
    std::optional<PressPlace> press = PressPlace::now();
    QMutexLocker locker(&m_lock);
    // Audio that came without an accepted start belongs to no utterance.
    m_utterances.erase(std::remove_if(m_utterances.begin(), m_utterances.end(),
                                      [this](const Utterance &u) { return !u.prepared && u.id != m_running; }),
                       m_utterances.end());
    // A new press means the key of every earlier one is up, whether or not that was seen.
    releaseOpen(false);
    Utterance next;
    next.id = m_nextId++;
    next.prepared = true;
    next.press = std::move(press);
    m_utterances.push_back(std::move(next));
    m_wake.wakeAll();
}

void LiveDictationLink::writeAudio(const QByteArray &pcm)
{
    QMutexLocker locker(&m_lock);
    if (m_utterances.empty() || m_utterances.back().released) {
        // Audio without a start of its own (a press the request queue did not take).
        Utterance orphan;
        orphan.id = m_nextId++;
        m_utterances.push_back(std::move(orphan));
    }
    m_utterances.back().audio.append(pcm);
    m_utterances.back().hadAudio = true;
    m_wake.wakeAll();
}

// A release ends every utterance still open (only the newest can be; an older one's
// release was lost). Clearing the flag has no use and changes nothing.
void LiveDictationLink::setStopFlag(bool value)
{
    if (!value)
        return;
    qCDebug(roadTrace) << "end of audio noticed";
    QMutexLocker locker(&m_lock);
    releaseOpen(true);
    m_wake.wakeAll();
}

void LiveDictationLink::refusePress()
{
    QMutexLocker locker(&m_lock);
    releaseOpen(false);
    // Not prepared: it is never run, and the next accepted press drops it.
    Utterance refused;
    refused.id = m_nextId++;
    m_utterances.push_back(std::move(refused));
    m_wake.wakeAll();
}

void LiveDictationLink::releaseOpen(bool byKey)
{
    const auto now = LiveTyping::Clock::now();
    for (Utterance &u : m_utterances) {
        if (u.released)
            continue;
        u.released = true;
        u.releasedAt = now;
        if (u.id == m_running)
            m_typing.released(now, byKey);
        else if (byKey && u.prepared)
            u.window = TypingWindow::decide(u.press);
    }
}

LiveDictationLink::Utterance *LiveDictationLink::find(uint64_t id)
{
    for (Utterance &u : m_utterances)
        if (u.id == id)
            return &u;
    return nullptr;
}

uint64_t LiveDictationLink::beginUtterance()
{
    QMutexLocker locker(&m_lock);
    if (m_utterances.empty()) {
        // Not prepared by the caller: this start is the start of the utterance.
        Utterance u;
        u.id = m_nextId++;
        u.prepared = true;
        m_utterances.push_back(std::move(u));
    }
    Utterance &u = m_utterances.front();
    m_running = u.id;
    m_typing.beginUtterance(u.released ? std::optional<LiveTyping::Clock::time_point>(u.releasedAt) : std::nullopt,
                            u.window, u.press);
    return u.id;
}

void LiveDictationLink::finishUtterance(uint64_t id)
{
    QMutexLocker locker(&m_lock);
    // Audio left over belongs to this utterance (it ended early): it must never be typed
    // into whatever window has the focus later.
    m_utterances.erase(std::remove_if(m_utterances.begin(), m_utterances.end(),
                                      [id](const Utterance &u) { return u.id == id; }),
                       m_utterances.end());
    m_running = 0;
}

LiveDictationLink::Next LiveDictationLink::waitForAudio(uint64_t id, QByteArray *chunk)
{
    QMutexLocker locker(&m_lock);
    for (;;) {
        Utterance *u = find(id);
        if (!u)
            return Next::End;
        if (!u->audio.isEmpty()) {
            *chunk = u->audio.takeFirst();
            return Next::Chunk;
        }
        // Every chunk of the utterance is queued before its end notice (both arrive in
        // order on the GUI thread), so an empty queue after the notice means the audio is
        // complete: nothing is gained by waiting for more.
        if (u->released)
            return Next::End;
        // The bound only keeps a lost wake-up from holding the utterance; writeAudio,
        // setStopFlag and prepareUtterance wake the wait at once.
        m_wake.wait(&m_lock, kFeedWaitBoundMs);
    }
}

std::string LiveDictationLink::runUtterance(bool *audioLost)
{
    std::string result;
    const uint64_t id = beginUtterance();

    std::string language = readSettingString(SettingKey::LanguageInput);
    if (language.empty())
        language = "zh_cn";
    std::string accent = readSettingString(SettingKey::LanguageAccent);
    if (accent.empty())
        accent = "mandarin";
    language = mapLanguageCode(language);

    XFRecognizer *client = m_client();
    client->SetLanguage(language);
    client->SetAccent(accent);
    client->ClearResults();

    bool open = false;
    const int openChecks = m_openChecks > 0 ? m_openChecks.load() : kOpenChecks;
    if (client->RecognizerInit() == 0) {
        for (int check = 0;; ++check) {
            const int status = client->GetStatus();
            if (status == XFRecognizer::Open) {
                open = true;
                break;
            }
            // A next press does not cut the opening short: this utterance's audio goes out
            // first, on its own connection.
            if (status == XFRecognizer::Failed || status == XFRecognizer::Closed || check == openChecks)
                break;
            // Wakes as soon as the connection opens or fails; the checks keep their bound.
            client->WaitForStatusChange(XFRecognizer::Connecting, m_constants.openPollMs);
        }

        if (open) {
            bool ended = false;
            for (;;) {
                QByteArray chunk;
                const Next next = waitForAudio(id, &chunk);
                if (next == Next::End) {
                    ended = true;
                    break;
                }
                if (chunk.isEmpty())
                    continue;
                const bool taken = client->SendAudioChunk(chunk.constData(), chunk.size());
                if (!taken || client->IsFinished()) {
                    // The service ended the connection while audio still comes: go on with a
                    // new one. Its results are typed after what has been typed so far. A chunk
                    // the ended connection could not take is kept for the new one.
                    qDebug().noquote() << m_constants.restartLine;
                    client->RecognizerUninit();
                    client->ClearResults();
                    client->RecognizerInit();
                    if (!taken)
                        client->SendAudio(chunk.constData(), chunk.size());
                }
            }
            if (ended)
                qCDebug(roadTrace) << "audio complete, stopping";
            client->StopRecognizer();
            client->GetResultText(result);
        }
    }

    if (client->IsStarted())
        client->RecognizerUninit();
    m_typing.endUtterance();

    bool lost = false;
    {
        QMutexLocker locker(&m_lock);
        if (const Utterance *u = find(id))
            lost = !open && u->hadAudio;
    }
    if (lost)
        qWarning("LiveDictation: no connection to the dictation service opened; the utterance's audio is lost");
    if (audioLost)
        *audioLost = lost;
    finishUtterance(id);
    return result;
}
