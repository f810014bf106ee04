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

namespace {

// A correction that keeps fewer than this many characters of the replaced text erases
// and retypes the whole of it.
constexpr size_t kMinKeptPrefix = 5;
constexpr int kOpenChecks = 100;
constexpr unsigned long kFeedWaitBoundMs = 250;
// How long a cancelled edit may take to stop.
constexpr std::chrono::milliseconds kCancelGrace{1000};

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

void LiveTyping::setLimits(const Limits &limits)
{
    QMutexLocker locker(&m_lock);
    m_limits = limits;
}

// Counts what the latest edit delivered. An edit that does not end in time is cancelled;
// one whose output does not even answer that leaves the window's text unknown.
void LiveTyping::settle()
{
    if (!m_pending)
        return;
    const std::shared_ptr<KeyJob> job = std::move(m_pending);
    if (!job->waitFor(m_limits.keysDeadline)) {
        job->cancel();
        if (!job->waitFor(kCancelGrace)) {
            qWarning("LiveTyping: the keystroke output does not answer; this utterance types "
                     "nothing more");
            m_lost = true;
            return;
        }
        qWarning("LiveTyping: keys not delivered within %lld ms were dropped",
                 static_cast<long long>(m_limits.keysDeadline.count()));
    }
    m_typed.resize(m_typed.size() - std::min(job->erased(), m_typed.size()));
    m_typed += job->typed();
}

void LiveTyping::forget()
{
    if (m_pending) {
        if (!m_pending->waitFor(m_limits.keysDeadline)) {
            m_pending->cancel();
            qWarning("LiveTyping: the utterance has ended; its keys not yet delivered were dropped");
        }
        m_pending.reset();
    }
    m_results.clear();
    m_typed.clear();
    m_target = 0;
    m_handedOut = 0;
    m_capped = false;
    m_lost = false;
}

void LiveTyping::onResult(int sn, const std::string &text, const std::vector<int> &range, bool final)
{
    QMutexLocker locker(&m_lock);
    if (sn == 0 && text.empty() && range.empty() && final) {
        // End of the utterance (or an empty final reply without a result: nothing follows).
        forget();
        return;
    }
    settle();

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

    size_t keep = CommonPrefixLength(m_typed, target);
    if (keep < m_typed.size()) {
        const size_t start = std::min(changeStart, keep);
        if (keep - start < kMinKeptPrefix)
            keep = start;
    }
    m_results = std::move(next);

    KeyOutput *out = keyOutput();
    if (m_lost || !out)
        return;
    const size_t erase = m_typed.size() - keep;
    std::u32string rest = target.substr(keep);
    const size_t allowed = m_limits.maxCharacters - std::min(m_handedOut, m_limits.maxCharacters);
    if (rest.size() > allowed) {
        if (!m_capped)
            qWarning("LiveTyping: the utterance reached its limit of %zu typed characters; the "
                     "rest is dropped", m_limits.maxCharacters);
        m_capped = true;
        rest.resize(allowed);
    }
    if (erase == 0 && rest.empty())
        return;
    if (!m_target)
        m_target = out->focusTarget(); // the window the utterance types into from now on
    m_handedOut += rest.size();
    m_pending = out->submit(m_target, erase, rest);
}

void LiveTyping::endUtterance()
{
    QMutexLocker locker(&m_lock);
    forget();
}

std::u32string LiveTyping::typedText()
{
    QMutexLocker locker(&m_lock);
    settle();
    return m_typed;
}

LiveDictationLink::LiveDictationLink(const Constants &constants, std::function<XFRecognizer *()> client)
    : m_constants(constants), m_client(std::move(client))
{
}

void LiveDictationLink::prepareUtterance()
{
    QMutexLocker locker(&m_lock);
    m_endFlag = false;
    m_queue.clear();
    ++m_generation;
    m_wake.wakeAll();
}

void LiveDictationLink::writeAudio(const QByteArray &pcm)
{
    QMutexLocker locker(&m_lock);
    m_queue.append(pcm);
    m_wake.wakeAll();
}

void LiveDictationLink::setStopFlag(bool value)
{
    if (value)
        qCDebug(roadTrace) << "end of audio noticed";
    QMutexLocker locker(&m_lock);
    m_endFlag = value;
    m_wake.wakeAll();
}

uint64_t LiveDictationLink::beginUtterance()
{
    QMutexLocker locker(&m_lock);
    if (m_generation == m_lastRun) {
        // Not prepared by the caller: this start is the start of the utterance, as when the
        // release of an earlier one could not yet have arrived. Its audio may already wait.
        ++m_generation;
        m_endFlag = false;
    }
    m_lastRun = m_generation;
    return m_generation;
}

bool LiveDictationLink::superseded(uint64_t generation)
{
    QMutexLocker locker(&m_lock);
    return m_generation != generation;
}

LiveDictationLink::Next LiveDictationLink::waitForAudio(uint64_t generation, QByteArray *chunk)
{
    QMutexLocker locker(&m_lock);
    for (;;) {
        if (m_generation != generation)
            return Next::Superseded; // a new utterance has been requested: its audio is not ours
        if (!m_queue.isEmpty()) {
            *chunk = m_queue.takeFirst();
            return Next::Chunk;
        }
        // Every chunk of the utterance is queued before its end notice (both arrive in
        // order on the GUI thread), so an empty queue after the notice means the audio is
        // complete: nothing is gained by waiting for more.
        if (m_endFlag)
            return Next::End;
        // The bound only keeps a lost wake-up from holding the utterance; writeAudio,
        // setStopFlag and prepareUtterance wake the wait at once.
        m_wake.wait(&m_lock, kFeedWaitBoundMs);
    }
}

std::string LiveDictationLink::runUtterance()
{
    std::string result;
    const uint64_t generation = beginUtterance();

    std::string language = readSettingString(SettingKey::LanguageInput);
    if (language.empty())
        language = "zh_cn";
    std::string accent = readSettingString(SettingKey::LanguageAccent);
    if (accent.empty())
        accent = "mandarin";
    language = mapLanguageCode(language);

    XFRecognizer *client = m_client();
    m_typing.endUtterance();
    client->SetLanguage(language);
    client->SetAccent(accent);
    client->ClearResults();

    if (client->RecognizerInit() == 0) {
        bool open = false;
        for (int check = 0;; ++check) {
            const int status = client->GetStatus();
            if (status == XFRecognizer::Open) {
                open = true;
                break;
            }
            if (status == XFRecognizer::Failed || status == XFRecognizer::Closed || check == kOpenChecks
                || superseded(generation))
                break;
            // Wakes as soon as the connection opens or fails; the 100 checks keep their bound.
            client->WaitForStatusChange(XFRecognizer::Connecting, m_constants.openPollMs);
        }

        if (open) {
            bool ended = false;
            for (;;) {
                QByteArray chunk;
                const Next next = waitForAudio(generation, &chunk);
                if (next == Next::Superseded)
                    break;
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

    // Audio left over belongs to this utterance (it ended early, or the key is still held
    // after a failure): it must never be typed into whatever window has the focus later.
    {
        QMutexLocker locker(&m_lock);
        if (m_generation == generation)
            m_queue.clear();
    }
    return result;
}
