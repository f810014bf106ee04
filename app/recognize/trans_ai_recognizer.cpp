/*
 * Turns a whole recording into text, either through a streaming client or through an NLU session.
 * DoRecorde sets up the client, waits for its connection, sends the PCM in paced slices and
 * collects the text before closing. Both paths watch m_stop, which is set by requestStop() and not
 * cleared here, so a stopped recognizer stays stopped.
 */
#include "recognize/trans_ai_recognizer.h"

#include "asr/xf_recognizer.h"
#include "core/common.h"
#include "core/setting_keys.h"
#include "core/settings.h"

#include <QDebug>
#include <QThread>

#include <algorithm>

TransAIRecognizer::TransAIRecognizer(const OneShotConstants &constants, std::function<XFRecognizer *()> client)
    : m_constants(constants), m_client(std::move(client))
{
}

void TransAIRecognizer::requestStop() { m_stop = true; }

std::string TransAIRecognizer::DoRecorde(int mode, const QByteArray &pcm)
{
    std::string result;
    std::string language = readSettingString(SettingKey::TransLanguageInput);
    std::string accent = "mandarin";
    // Only dictation mode takes the accent from the settings; other modes keep mandarin and use
    // the translation input language.
    if (mode == m_constants.dictationMode) {
        language = readSettingString(SettingKey::LanguageInput);
        accent = readSettingString(SettingKey::LanguageAccent);
    }
    if (language.empty())
        language = "zh_cn";
    if (accent.empty())
        accent = "mandarin";
    // Mapped after the fallback, so the default goes through the same conversion as a stored
    // setting.
    language = mapLanguageCode(language);

    XFRecognizer *client = m_client();
    client->SetLanguage(language);
    client->SetAccent(accent);
    // Drops text left from an earlier recording before this one adds its own.
    client->ClearResults();

    if (!m_stop && client->RecognizerInit() == 0) {
        // The connection opens on the client's network thread; one that fails or closes
        // first never opens, so the wait ends on those states and after kOpenChecks polls.
        bool open = false;
        int waits = 0;
        for (;;) {
            const int status = client->GetStatus();
            if (status == XFRecognizer::Open) {
                open = true;
                break;
            }
            // The status is read once more after the last sleep, so a connection that opens during
            // it still counts. The sleeps total at most kOpenChecks * openPollMs.
            if (status == XFRecognizer::Failed || status == XFRecognizer::Closed || waits == kOpenChecks || m_stop)
                break;
            QThread::msleep(m_constants.openPollMs);
            ++waits;
        }
        if (m_constants.openWaitLine)
            qDebug().noquote() << QString::fromLatin1(m_constants.openWaitLine) + QString::number(waits);

        if (open) {
            const int size = pcm.size();
            // Rounds up so a partial tail is sent: with sliceBytes 1000, 2500 bytes give 3 slices,
            // the last of 500. Empty PCM gives 0 and skips the loop.
            const int slices = (size + m_constants.sliceBytes - 1) / m_constants.sliceBytes;
            for (int j = 0; j < slices && !m_stop; ++j) {
                const int offset = j * m_constants.sliceBytes;
                client->SendAudio(pcm.constData() + offset, std::min(m_constants.sliceBytes, size - offset));
                if (j + 1 < slices)
                    QThread::msleep(m_constants.pauseMs);
            }
            qDebug().noquote() << QStringLiteral("one-shot recognition: audio slices sent ") + QString::number(slices);
            QThread::msleep(m_constants.settleMs);
            client->StopRecognizer();
            client->GetResultText(result);
        }
    }
    // Outside the open check, so a session that started but never opened is closed too.
    if (client->IsStarted())
        client->RecognizerUninit();
    return result;
}

std::string TransAIRecognizer::RecognizeRunIntelligence(int, const QByteArray &pcm, NLU_INTENTIONS_ *intentions)
{
    static const char *const kStepLines[] = {
        "NLU initialize failed.",
        "NLU handshake failed.",
        "NLU send client ID.",
        "NLU starting session was failed.",
        "NLU sending audio data was failed.",
        "NLU inputing flush was failed.",
        "NLU sending end session was failed.",
        "NLU getting intentions was failed.",
        "NLU parsing intention was failed.",
    };
    NluContext context;
    context.limits = m_nluLimits;
    context.stop = &m_stop;
    const std::optional<NluStep> failed =
        NluRunSession(context, deviceUuid(), reinterpret_cast<const uint8_t *>(pcm.constData()), size_t(pcm.size()),
                      intentions);
    if (failed) {
        // Steps count from 1, so the lines above must stay in NluStep order.
        qDebug().noquote() << kStepLines[int(*failed) - 1];
        return std::string();
    }
    // Read through the caller's pointer, which therefore must not be null.
    return intentions->sentence;
}
