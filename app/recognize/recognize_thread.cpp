#include "recognize/recognize_thread.h"

#include "core/common.h"
#include "core/recognize_codes.h"
#include "nlu/custom_command.h"
#include "nlu/intention_executor.h"
#include "platform/launcher.h"
#include "recognize/voice_command_launch.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QMetaObject>
#include <QUrl>

#include <mutex>

namespace {
std::mutex g_presenterLock;
RecognizeThread::BoxPresenter g_presenter;

void presentOnGuiThread(const QString &title, const QString &text)
{
    // A box without parent and one OK button, on the GUI thread; the worker goes on.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [title, text] {
            QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
            box.exec();
        },
        Qt::QueuedConnection);
}
} // namespace

RecognizeThread::RecognizeThread(const RecognizeLinkProfile &profile, std::unique_ptr<LiveRecognizer> live,
                                 std::unique_ptr<OneShotRecognizer> oneShot, QObject *parent)
    : QThread(parent), m_profile(profile), m_live(std::move(live)), m_ownOneShot(std::move(oneShot)),
      m_oneShot(m_ownOneShot.get()),
      m_translationTyping([this](size_t) {
          emit ShowTrackCursorSignal(trText(m_profile.wordsNotTypedText).toStdString());
      })
{
    // Words of an utterance that did not reach its window are never dropped in silence. The
    // notice comes from whichever thread finished the keys; the signal reaches the
    // controller queued.
    m_live->setWordsNotTypedNotice(this, [this](const WordsNotTyped &notTyped) {
        const char *text = notTyped.keyboardTaken ? m_profile.keyboardTakenText : m_profile.wordsNotTypedText;
        emit ShowTrackCursorSignal(trText(text).toStdString());
    });
}

RecognizeThread::~RecognizeThread()
{
    m_live->clearWordsNotTypedNotice(this); // waits for a notice under way
    // The loop may be inside an utterance that uses the live recognizer: end it first.
    requestStop();
    wait();
}

void RecognizeThread::requestStop()
{
    m_queue.stop();
    m_live->setStopFlag(true);
    // A one-shot request in progress (an NLU session a silent server holds) ends soon too.
    if (m_oneShot)
        m_oneShot->requestStop();
}

void RecognizeThread::startRequest(int code)
{
    if (code != RecognizeRequestCode::LiveDictation) {
        if (!m_queue.push(code))
            tellDropped("a request");
        return;
    }
    if (m_refusedPressOpen) {
        // The refused press's release was lost; this press ends it.
        m_refusedPressOpen = false;
        tellDropped("a press of the dictation key");
    }
    // The utterance is prepared as the request is accepted, before the worker can begin it.
    if (m_queue.push(code, QByteArray(), [this] { m_live->prepareUtterance(); }))
        return;
    // Its audio is kept from the service; the toast follows its release, after the
    // controller's recording toasts.
    m_live->refusePress();
    m_refusedPressOpen = !m_queue.stopped();
}

void RecognizeThread::liveAudio(int code, const QByteArray &pcm)
{
    if (code == RecognizeRequestCode::EndOfAudio) {
        m_live->setStopFlag(true);
        if (m_refusedPressOpen) {
            m_refusedPressOpen = false;
            tellDropped("a press of the dictation key");
        }
    } else if (m_profile.liveAudioCode == RecognizeLinkProfile::AnyCode || code == m_profile.liveAudioCode)
        m_live->WriteAudioData(code, pcm);
}

void RecognizeThread::setBoxPresenter(BoxPresenter presenter)
{
    std::lock_guard<std::mutex> lock(g_presenterLock);
    g_presenter = std::move(presenter);
}

void RecognizeThread::RecognizeEvent(int event_code, QByteArray data)
{
    if (data.isEmpty())
        return;
    const OneShotRow *row = m_profile.rowFor(event_code);
    if (row && row->kind == OneShotRow::Recognize && row->resultCode == RecognizeResultCode::Translation) {
        // The key is up: its window is decided now, and goes with the request.
        const TypingWindow window = m_translationTyping.released();
        if (!m_queue.push(event_code, data, [this, &window] { m_translationTyping.accepted(window); }))
            tellDropped("a recording");
        return;
    }
    if (!m_queue.push(event_code, data))
        tellDropped("a recording");
}

void RecognizeThread::translationPressed() { m_translationTyping.pressed(); }

OneShotTyping::Typist RecognizeThread::takeTranslationTypist() { return m_translationTyping.next(); }

void RecognizeThread::tellDropped(const char *what)
{
    if (m_queue.stopped())
        return;
    qWarning("%s: %s came while another request waited; it is dropped", metaObject()->className(), what);
    // Queued: the controller hides or replaces its toast after handing the request on.
    const std::string text = trText(m_profile.pressNotTakenText).toStdString();
    QMetaObject::invokeMethod(this, [this, text] { emit ShowTrackCursorSignal(text); }, Qt::QueuedConnection);
}

void RecognizeThread::run()
{
    while (auto request = m_queue.take()) {
        if (request->code == RecognizeRequestCode::LiveDictation) {
            // An utterance whose audio never reached the service is not dropped in silence.
            bool audioLost = false;
            m_live->runUtterance(&audioLost);
            if (audioLost)
                emit ShowTrackCursorSignal(trText(m_profile.nothingRecognisedText).toStdString());
        } else
            handleRequest(request->code, request->data);
    }
}

void RecognizeThread::handleRequest(int code, const QByteArray &data)
{
    const OneShotRow *row = m_profile.rowFor(code);
    if (!row) {
        qDebug() << metaObject()->className() << "has no request" << code;
        return;
    }
    if (row->kind == OneShotRow::Recognize)
        recognizeOnce(row->mode, data, row->resultCode);
    else
        voiceSearch(row->mode, data, m_profile.nothingRecognisedText);
}

void RecognizeThread::recognizeOnce(int mode, const QByteArray &pcm, int resultCode)
{
    std::string text;
    if (m_oneShot)
        text = m_oneShot->DoRecorde(mode, pcm);
    else
        qWarning() << "one-shot recognition is not available; request" << mode << "gives no text";
    emit SendRecongnizeResultSignal(text, resultCode);
}

void RecognizeThread::voiceSearch(int mode, const QByteArray &pcm, const char *nothingRecognisedText)
{
    NLU_INTENTIONS_ intentions;
    std::string sentence;
    if (m_oneShot)
        sentence = m_oneShot->RecognizeRunIntelligence(mode, pcm, &intentions);
    else
        qWarning() << "voice search is not available; no sentence";
    if (sentence.empty()) {
        emit ShowTrackCursorSignal(trText(nothingRecognisedText).toStdString());
        return;
    }
    emit ShowTrackCursorSignal(sentence);
    ExecuteVoiceCommand(sentence, &intentions);
}

void RecognizeThread::ExecuteVoiceCommand(const std::string &sentence, NLU_INTENTIONS_ *intentions)
{
    const std::string key = stripPunctuation(sentence);
    m_commands = GetCustomCommandManager();
    if (const std::shared_ptr<CustomCommand> command = m_commands->find(key)) {
        const QString path = QString::fromStdString(command->path());
        switch (command->type()) {
        // The phrase is what the user said: the kind of command only.
        case CustomCommand::Folder:
            qDebug() << "voice command: open a folder";
            OpenFolder(path);
            break;
        case CustomCommand::FileOrProgram:
            OpenFileOrProgram(path);
            qDebug() << "voice command: open a file or program";
            break;
        case CustomCommand::WebAddress:
            qDebug() << "voice command: open a web address";
            OpenUrl(path);
            break;
        default: break;
        }
        return;
    }
    // The search text is one query value, whatever it holds.
    OpenUrl(searchUrlFor(percentEncodedValue(QString::fromStdString(key))));
    if (intentions)
        ExecuteIntention(*intentions, [](const QUrl &url) { return launcher()->openUrl(url); });
}

void RecognizeThread::OpenFolder(QString path)
{
    switch (openCommandFolder(path)) {
    case LaunchResult::FolderNotFound: showBox(trText(m_profile.folderNotFoundText)); break;
    case LaunchResult::FolderNotOpened:
        showBox(trText("Failed to open the folder. Please check the folder path or access permissions."));
        break;
    default: break;
    }
}

void RecognizeThread::OpenFileOrProgram(QString path)
{
    switch (startCommandProgram(path)) {
    case LaunchResult::ScreenshotNotStarted: showBox(trText("Failed to start the screenshot tool")); break;
    case LaunchResult::ProgramNotStarted: showBox(trText("Failed to start ") + path); break;
    default: break;
    }
}

// Web addresses only: a command's path may name a file or another scheme's handler.
void RecognizeThread::OpenUrl(QString url) { openCommandUrl(url); }

QString RecognizeThread::trText(const char *text) const
{
    return QCoreApplication::translate(metaObject()->className(), text);
}

void RecognizeThread::showBox(const QString &text) const
{
    const QString title = trText("AI intelligent voice");
    BoxPresenter presenter;
    {
        std::lock_guard<std::mutex> lock(g_presenterLock);
        presenter = g_presenter;
    }
    if (presenter)
        presenter(title, text);
    else
        presentOnGuiThread(title, text);
}
