#pragma once
// The recognize thread of one mouse link (USB and Bluetooth LE alike): the request queue
// (recognize_request_queue.h; a request it cannot take is toasted, never dropped in
// silence), the run loop that takes requests up as soon as they arrive, live dictation (its
// words that did not reach their window are toasted too), the one-shot requests, the result
// and status signals, the voice search and the voice-command launches. What differs between the links is the link's profile
// (link_profile.h); the link classes add only their slot names.

#include "nlu/nlu_intentions.h"
#include "recognize/recognize_request_queue.h"
#include "recognize/link_profile.h"
#include "recognize/live_recognizer.h"
#include "recognize/one_shot_typing.h"
#include "core/string_metatype.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <string>

class CustomCommandManager;

// The one-shot side of a link: a whole recording recognised at once, or run through an
// NLU session. Each link thread owns its own (SbcTransAIRecognizer, BleTransAIRecognizer);
// with none, a request yields an empty text, which the controller drops.
class OneShotRecognizer {
public:
    virtual ~OneShotRecognizer() = default;
    virtual std::string DoRecorde(int mode, const QByteArray &pcm) = 0;
    virtual std::string RecognizeRunIntelligence(int mode, const QByteArray &pcm, NLU_INTENTIONS_ *intentions) = 0;
    // Any thread: a running call ends soon and later calls give an empty text at once.
    virtual void requestStop() {}
};

class RecognizeThread : public QThread {
    Q_OBJECT
public:
    ~RecognizeThread() override;

    // Ends the run loop: a waiting worker at once, a running utterance as if the key had
    // been released.
    void requestStop();

    // Replaces the thread's own one-shot recognizer (tests), before the thread starts.
    void setOneShotRecognizer(OneShotRecognizer *recognizer) { m_oneShot = recognizer; }

    // Information boxes are shown on the GUI thread; tests replace the presenter.
    using BoxPresenter = std::function<void(const QString &title, const QString &text)>;
    static void setBoxPresenter(BoxPresenter presenter);

    // GUI thread. A key whose recording is translated was pressed: its text goes where the
    // user is now (or moves to by a press of their own while holding it).
    void translationPressed();
    // GUI thread, with a translation result (in the order they come): types its translation,
    // or the text itself, in the window its key decided; words that do not reach it are
    // told as live dictation's are.
    OneShotTyping::Typist takeTranslationTypist();

signals:
    void SendRecongnizeResultSignal(string text, int event_code);
    void ShowTrackCursorSignal(string text);

public slots:
    // A one-shot request with its PCM; one with empty data is dropped.
    void RecognizeEvent(int event_code, QByteArray data);

protected:
    RecognizeThread(const RecognizeLinkProfile &profile, std::unique_ptr<LiveRecognizer> live,
                    std::unique_ptr<OneShotRecognizer> oneShot, QObject *parent);

    // The link's start slot: queues a request without data; a start of dictation that is
    // accepted opens the utterance at once, so a release that arrives before the worker
    // takes it up is kept.
    void startRequest(int code);
    // The link's audio slot: the end of audio, or a PCM chunk for the running utterance
    // (the profile says which codes carry one; others are ignored).
    void liveAudio(int code, const QByteArray &pcm);

    void run() override;
    // A one-shot request taken from the queue, by the profile's row.
    void handleRequest(int code, const QByteArray &data);
    // One-shot recognition of a whole recording; emits the text with the result code.
    void recognizeOnce(int mode, const QByteArray &pcm, int resultCode);
    // Voice search: an NLU session, the sentence in the toast, then the voice command.
    void voiceSearch(int mode, const QByteArray &pcm, const char *nothingRecognisedText);
    void ExecuteVoiceCommand(const std::string &sentence, NLU_INTENTIONS_ *intentions);
    void OpenFolder(QString path);
    void OpenFileOrProgram(QString path);
    void OpenUrl(QString url);

    // A request the queue could not take: logged, and the user is told the press was not
    // taken once the toast the controller shows for the press is through.
    void tellDropped(const char *what);

    // Translated in the context of the link's own class.
    QString trText(const char *text) const;
    void showBox(const QString &text) const;

private:
    const RecognizeLinkProfile &m_profile;
    const std::unique_ptr<LiveRecognizer> m_live;
    RecognizeRequestQueue m_queue;
    const std::unique_ptr<OneShotRecognizer> m_ownOneShot;
    OneShotRecognizer *m_oneShot = nullptr;
    // The custom commands loaded for the latest voice command (recognize thread only).
    std::shared_ptr<CustomCommandManager> m_commands;
    // A refused press of the dictation key whose release has not come yet (GUI thread).
    bool m_refusedPressOpen = false;
    // Where the translation requests' texts are typed (GUI thread).
    OneShotTyping m_translationTyping;
};
