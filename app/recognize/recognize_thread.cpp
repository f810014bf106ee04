#include "recognize/recognize_thread.h"

#include "core/common.h"
#include "core/recognize_codes.h"
#include "platform/launcher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMessageBox>
#include <QMetaObject>
#include <QUrl>

#include <cstdio>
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

RecognizeThread::RecognizeThread(QObject *parent) : QThread(parent) {}

RecognizeThread::~RecognizeThread()
{
    // The link classes have stopped and joined the loop already; this only covers a
    // thread that never ran.
    m_queue.stop();
    wait();
}

void RecognizeThread::requestStop() { m_queue.stop(); }

void RecognizeThread::setBoxPresenter(BoxPresenter presenter)
{
    std::lock_guard<std::mutex> lock(g_presenterLock);
    g_presenter = std::move(presenter);
}

void RecognizeThread::RecognizeEvent(int event_code, QByteArray data)
{
    if (data.isEmpty())
        return;
    m_queue.push(event_code, data);
}

bool RecognizeThread::queueRequest(int code) { return m_queue.push(code); }

void RecognizeThread::run()
{
    while (auto request = m_queue.take()) {
        if (request->code == RecognizeRequestCode::LiveDictation)
            runDictation();
        else
            handleRequest(request->code, request->data);
    }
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
    Q_UNUSED(intentions)
    const std::string key = stripPunctuation(sentence);
    // Custom commands and the intention executor join here when they are built; until
    // then every sentence is a web search for its words.
    OpenUrl(searchUrlFor(QString::fromStdString(key)));
}

void RecognizeThread::OpenFolder(QString path)
{
    path = QDir::toNativeSeparators(path);
    if (!QDir(path).exists()) {
        showBox(trText(folderNotFoundText()));
        return;
    }
    if (!launcher()->openFolder(path))
        showBox(trText("Failed to open the folder. Please check the folder path or access permissions."));
}

void RecognizeThread::OpenFileOrProgram(QString path)
{
    if (path == QLatin1String("SnippingTool")) {
        // The desktop's own screenshot tool in place of the system snipping tool.
        if (!launcher()->startDetached(QStringLiteral("gnome-screenshot"), {QStringLiteral("--interactive")}))
            showBox(trText("Failed to start the screenshot tool"));
        return;
    }
    if (!launcher()->openFileOrProgram(path))
        showBox(trText("Failed to start ") + path);
}

void RecognizeThread::OpenUrl(QString url) { launcher()->openUrl(QUrl(url, QUrl::TolerantMode)); }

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
