#pragma once
// The program's end of the JavaScript bridge, apart from any widget: the page's method table
// (onInvokeMethod queues a call of the slot of the same name), the page's methods with the
// settings handlers that write the store and ask for device writes, the typing of
// translation answers, and the events to the page.
//
// Events go out through the sink it is given (the AI window's view); without a sink, or when
// the sink refuses, they go nowhere. What only the window can do (downloads, the meeting
// export, loading the page again, the OCR hand-off once the page is ready) is asked for by
// signals. Links and new windows the page opens in the system's browser: 3 a second at most.

#include "core/string_metatype.h"
#include "web/burst_limit.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

class PageBridge : public QObject {
    Q_OBJECT
public:
    // Delivers one event to the page; true when the page got it.
    using EventSink = std::function<bool(const QString &name, const QVariantList &arguments)>;
    // The local date and time of the translation timestamps, the push envelopes and the
    // link limit; empty: the system clock.
    using Clock = std::function<QDateTime()>;

    explicit PageBridge(EventSink sink = {}, Clock clock = {}, QObject *parent = nullptr);

    QDateTime now() const;
    bool sendEvent(const QString &name, const QVariantList &arguments = {});
    // Pushes a trigger's address to the page ("lorqview", action "OpenZkUrl"); false when the
    // page did not get it.
    bool pushTriggerUrl(const std::string &url);
    // "SendUpdateInfo" with the device information as it came.
    void sendUpdateInfo(const QString &info);

    // The page went away (discarded, or a load of it began): until it says it is ready
    // (PageAlreadyCreated) the events the user is waiting for (a trigger's address, an AI
    // question, a translation request) wait for it, the newest kWaitingEventLimit of them.
    void pageLeft();
    bool isPageReady() const { return m_pageReady; }
    int waitingEvents() const { return int(m_waiting.size()); }
    static constexpr int kWaitingEventLimit = 16;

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
    // Sends now, or keeps the event until the page is ready; false when it was sent and the
    // page did not get it.
    bool sendWhenReady(const QString &name, const QVariantList &arguments);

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
    bool m_pageReady = true;
    struct WaitingEvent {
        QString name;
        QVariantList arguments;
    };
    QList<WaitingEvent> m_waiting;
    int m_waitingDropped = 0;
    // The id of the last translation answer typed.
    QString m_lastAnswerId;
    static constexpr int OPENS_PER_SECOND = 3;
    BurstLimit m_openLimit{OPENS_PER_SECOND, 1000};
};
