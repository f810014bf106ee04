#include "recognize/live_dictation.h"

#include "core/common.h"
#include "platform/keystroke.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "asr/xf_recognizer.h"

#include <QDebug>
#include <QMutexLocker>
#include <QReadLocker>
#include <QThread>
#include <QWriteLocker>

#include <algorithm>

namespace {

// A correction that keeps fewer than this many characters of the replaced text erases
// and retypes the whole of it.
constexpr size_t kMinKeptPrefix = 5;
constexpr int kOpenChecks = 100;
constexpr int kMaxEmptyPollsAfterEnd = 46;
constexpr unsigned long kFeedPollMs = 2;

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
    size_t typed = 0;
    for (wchar_t ch : text) {
        if (typeUnicodeChar(ch) == 0)
            break;
        ++typed;
    }
    return typed;
}

void LiveTyping::onResult(int sn, const std::string &text, const std::vector<int> &range, bool final)
{
    QMutexLocker locker(&m_lock);
    if (sn == 0 && text.empty() && range.empty() && final) {
        // End of the utterance (or an empty final reply without a result: nothing follows).
        m_results.clear();
        m_typed.clear();
        return;
    }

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
    next[sn] = utf8ToCodePoints(text);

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

    // Only what the output took is recorded as typed.
    while (m_typed.size() > keep) {
        if (pressBackspace() == 0)
            return;
        m_typed.pop_back();
    }
    const std::u32string rest = target.substr(keep);
    const size_t typed = TypeWideString(std::wstring(rest.begin(), rest.end()));
    m_typed.append(rest, 0, typed);
}

void LiveTyping::endUtterance()
{
    QMutexLocker locker(&m_lock);
    m_results.clear();
    m_typed.clear();
}

std::u32string LiveTyping::typedText()
{
    QMutexLocker locker(&m_lock);
    return m_typed;
}

LiveDictationLink::LiveDictationLink(const Constants &constants, std::function<XFRecognizer *()> client)
    : m_constants(constants), m_client(std::move(client))
{
}

void LiveDictationLink::prepareUtterance()
{
    QWriteLocker endLocker(&m_endLock);
    QMutexLocker queueLocker(&m_queueLock);
    m_endFlag = false;
    m_queue.clear();
    ++m_generation;
}

void LiveDictationLink::writeAudio(const QByteArray &pcm)
{
    QMutexLocker locker(&m_queueLock);
    m_queue.append(pcm);
}

void LiveDictationLink::setStopFlag(bool value)
{
    QWriteLocker locker(&m_endLock);
    m_endFlag = value;
}

uint64_t LiveDictationLink::beginUtterance()
{
    QWriteLocker endLocker(&m_endLock);
    QMutexLocker queueLocker(&m_queueLock);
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
    QMutexLocker locker(&m_queueLock);
    return m_generation != generation;
}

std::string LiveDictationLink::runUtterance()
{
    std::string result;
    const uint64_t generation = beginUtterance();
    int emptyPolls = 0;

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
            QThread::msleep(m_constants.openPollMs);
        }

        if (open) {
            for (;;) {
                bool ended;
                {
                    QReadLocker locker(&m_endLock);
                    ended = m_endFlag;
                }
                QByteArray chunk;
                bool haveChunk = false;
                {
                    QMutexLocker locker(&m_queueLock);
                    if (m_generation != generation)
                        break; // a new utterance has been requested: its audio is not ours
                    if (!m_queue.isEmpty()) {
                        chunk = m_queue.takeFirst();
                        haveChunk = true;
                    }
                }
                if (!haveChunk) {
                    if (ended) {
                        ++emptyPolls;
                        if (client->IsFinished() || emptyPolls > kMaxEmptyPollsAfterEnd)
                            break;
                    }
                    QThread::msleep(kFeedPollMs);
                    continue;
                }
                if (chunk.isEmpty())
                    continue;
                client->SendAudio(chunk.constData(), chunk.size());
                if (client->IsFinished()) {
                    // The service ended the connection while audio still comes: go on with a
                    // new one. Its results are typed after what has been typed so far.
                    qDebug().noquote() << m_constants.restartLine;
                    client->RecognizerUninit();
                    client->ClearResults();
                    client->RecognizerInit();
                }
                QThread::msleep(kFeedPollMs);
            }
            QThread::msleep(m_constants.settleMs);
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
        QMutexLocker locker(&m_queueLock);
        if (m_generation == generation)
            m_queue.clear();
    }
    return result;
}
