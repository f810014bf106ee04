#pragma once
// The program's end of the JavaScript bridge, apart from any widget: the page's method table
// (onInvokeMethod queues a call of the slot of the same name), the page's methods with the
// settings handlers that write the store and ask for device writes, the typing of
// translation answers, and the events to the page.
//
// Events go out through the sink it is given (the AI window's view); without a sink, or when
// the sink refuses, they go nowhere (those the user waits for with a log line). What only the window can do (downloads, the meeting
// export, loading the page again, the OCR hand-off once the page is ready) is asked for by
// signals. Links and new windows the page opens in the system's browser: 3 a second at most.
//
// While the page is away (a load of it began, it was discarded, its renderer ended) the
// events the user waits for wait for it, at most kEventWaitMs: later they would land where
// the user no longer is. What is dropped is logged (its type and size); a dropped translation
// request tells the user it failed. Each translation answer takes its own request off (the
// one whose id the page echoes, else the oldest the page got): it is typed where that
// request was asked, or the user is told it failed, once. A request the page got and did not
// answer within the same bound is told as failed; its answer is not typed later.
//
// A meeting's events wait while it runs, and the bound after it ended; a page whose document
// was replaced meanwhile gets the meeting's events so far again, in order (meeting_transcript.h).

#include "core/string_metatype.h"
#include "web/burst_limit.h"
#include "web/meeting_transcript.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <string>

class PageBridge : public QObject {
    Q_OBJECT
public:
    // Delivers one event to the page; true when the page got it.
    using EventSink = std::function<bool(const QString &name, const QVariantList &arguments)>;
    // The local date and time of the translation timestamps, the push envelopes and the
    // link limit; empty: the system clock.
    using Clock = std::function<QDateTime()>;
    // Milliseconds of a monotonic clock: the ages of waiting events and of translation
    // requests; empty: the system's.
    using Ticks = std::function<qint64()>;
    // Types one translation (UTF-8) where its request was asked, or tells the user it was not
    // typed whole. Called at most once.
    using Typist = std::function<void(const std::string &utf8)>;
    // Gives the typist of the translation being asked now (the recognised text just handed
    // over); empty: the text goes to the window focused when it is typed.
    using TypistSource = std::function<Typist()>;

    explicit PageBridge(EventSink sink = {}, Clock clock = {}, QObject *parent = nullptr);

    QDateTime now() const;
    void setTicks(Ticks ticks);
    void setTypistSource(TypistSource source);
    bool sendEvent(const QString &name, const QVariantList &arguments = {});
    // Pushes a trigger's address to the page ("lorqview", action "OpenZkUrl"); false when the
    // page did not get it.
    bool pushTriggerUrl(const std::string &url);
    // "SendUpdateInfo" with the device information as it came.
    void sendUpdateInfo(const QString &info);

    // A load of the page began: until it says it is ready (PageAlreadyCreated), or the load
    // ends with the document it started from (pageKept), the events the user is waiting for
    // (a trigger's address, an AI answer, a translation request, the meeting's lines) wait for
    // it: the newest kWaitingEventLimit of them, and of the meeting's kWaitingMeetingLimit.
    void pageLeft();
    // The page's document went (discarded, its renderer ended): events wait as above, and
    // only a new document can take them.
    void pageGone();
    // The load that began left the page's document in place: if it was ready, it is again.
    void pageKept();
    // The page's load failed: what waits is dropped (a meeting's events wait on).
    void pageLoadFailed();
    bool isPageReady() const { return m_pageReady; }
    int waitingEvents() const { return int(m_waiting.size()) + m_meeting.waiting(); }
    // A meeting runs (started on the mouse or by the page, or its lines come): the page that
    // shows its transcript must stay.
    bool meetingRunning() const { return m_meetingRunning; }
    // The page got a translation request it has not answered: it must stay to answer it
    // (within kEventWaitMs of the request).
    bool awaitsAnswer() const;
    // A meeting runs, or events of one wait for the page: a page that failed to load is
    // loaded again.
    bool meetingNeedsPage() const { return m_meetingRunning || m_meeting.waiting() > 0; }
    static constexpr int kWaitingEventLimit = 16;
    static constexpr int kWaitingMeetingLimit = MeetingTranscript::kWaitingLimit;
    // How long an event waits for the page, and a translation request for its answer; also
    // how long a page loaded behind the closed window is kept for them.
    static constexpr int kEventWaitMs = 30000;

signals:
    void SetLabelDisplayTextSignal(QString text);
    void SendWorkmodeSignal(string mode);
    void SendWriteDPIRequest(int code);
    void UpdateSoftwareSignal(QString content);
    void SendWriteData2MouseSignal(int data1, int data2, int data3);
    void MeetingOperate2MainMenuSignal(int op);
    void SendSetting2MainMenuSignal(QJsonValue value);
    void uiLanguageChanged(QString loc);

    // For the window.
    void downloadDataRequested(QString type, QString content);
    void downloadBase64Requested(QString name, QString suffix, QString base64);
    void meetingExportRequested(QJsonObject request);
    void reloadRequested();
    // The page called PageAlreadyCreated: it listens for events now (the waiting ones have
    // gone out).
    void pageReady();
    // An event waits for the page.
    void eventWaiting();
    // The meeting ended (on the mouse or by the page).
    void meetingEnded();
    // The last translation request the page got has ended (answered, failed or expired).
    void answersDone();

public slots:
    // Events to the page.
    void OnReceiveTransResultSlot(string text);
    void OnReceiveAIResultSlot(string text);
    void OnMeetingResult2AIMainSlot(QJsonObject obj);
    void OnMeetingOperate2AIMainSlot(QJsonObject obj);
    void slot_menu_jump(int iType);
    void slot_DPIChange(int iDPI);

    // Methods of the page.
    void onInvokeMethod(int browserId, qlonglong frameId, QString method, QVariantList arguments);
    void sendTranslateResult(QString res);
    void sendsettings(QJsonValue value);
    void sendUpSoftWare(QString content);
    void OnReceiveSNRequest(int unused);
    void PageAlreadyCreated(QString unused);
    void SendNavWebUrl(int type, QString text);
    void SendTurvellaResult(QString strJson);
    void OnReceiveResetQuest(int value);
    void SendMeetingOperateRequest(QJsonValue json);

private:
    void initSettingsHandlers();
    QString envelope(const QString &action, const QJsonObject &payload) const;
    void pushSpeechSettings();
    enum class Kind { Other, Trigger, Translation };
    struct WaitingEvent {
        QString name;
        QVariantList arguments;
        Kind kind = Kind::Other;
        qint64 since = 0;
        quint64 request = 0; // a translation request's number
    };
    // A translation request asked for: its number, when, whether the page got it, the
    // timestamp it carried (which the page may echo as its answer's id) and where it types.
    struct Request {
        quint64 number = 0;
        qint64 askedAt = 0;
        bool delivered = false;
        QString id;
        Typist typist;
    };

    qint64 ticks() const;
    // Sends now, or keeps the event until the page is ready; false when it was sent and the
    // page did not get it.
    bool sendWhenReady(const QString &name, const QVariantList &arguments, Kind kind = Kind::Other,
                       quint64 request = 0);
    // Drops a waiting event (or one the page did not take): a log line of its type and size,
    // and what the user waits for is told.
    void dropEvent(const WaitingEvent &e, const char *why);
    void dropExpired();
    // Sends what waits (the page is ready); what the page does not take is dropped.
    void deliverWaiting();
    // The meeting's events: to the page when it is ready, otherwise they wait.
    void sendMeetingEvent(const QString &name, const QVariantList &arguments);
    void deliverMeeting();
    void markDelivered(quint64 request);
    void forgetRequest(quint64 number);
    void armExpiry();
    void setMeetingRunning(bool running);
    void translationFailed();
    // The request an answer with this id answers, or -1.
    int answeredRequest(const QString &id) const;
    // Emits answersDone when the page no longer owes an answer.
    void checkAnswersDone();

    void setSpeechInputSettings(const QJsonObject &o);
    void setTranslateSettings(const QJsonObject &o);
    void setMouseDpi(const QJsonObject &o);
    void setMKeySettings(const QJsonObject &o);
    void setCaptureShortcut(const QJsonObject &o);
    void setAutoAiCreate(const QJsonObject &o);
    void setMeetingSettings(const QJsonObject &o);
    void setUiLanguage(const QJsonObject &o);

    EventSink m_sink;
    Clock m_clock;
    QMap<QString, std::function<void(const QJsonObject &)>> m_settingsHandlers;
    Ticks m_ticks;
    bool m_pageReady = true;
    // The page's document said it was ready and has not gone since.
    bool m_documentReady = true;
    bool m_meetingRunning = false;
    QList<WaitingEvent> m_waiting;
    int m_waitingDropped = 0;
    MeetingTranscript m_meeting;
    // When the last meeting ended: its events wait kEventWaitMs from then.
    qint64 m_meetingEndedAt = 0;
    // The translation requests not answered yet, oldest first (kWaitingEventLimit at most).
    QList<Request> m_requests;
    quint64 m_lastRequest = 0;
    // Fires when the oldest waiting event or request passes its age bound.
    QTimer *m_expiry = nullptr;
    // The id of the last translation answer taken.
    QString m_lastAnswerId;
    // Ids of requests the page got that are settled: answered by an answer echoing the id,
    // failed after the bound or pushed out by newer ones (the newest kSettledIdLimit). An
    // answer echoing one of them answers no current request: paired with the oldest, it
    // would type one request's answer where another was asked.
    static constexpr int kSettledIdLimit = 64;
    QStringList m_settledIds;
    void settle(const QString &id);
    TypistSource m_typistSource;
    bool m_awaitingAnswer = false;
    static constexpr int OPENS_PER_SECOND = 3;
    BurstLimit m_openLimit{OPENS_PER_SECOND, 1000};
};
