#pragma once
// Client of the XF realtime transcription service: streams the meeting's PCM over a signed
// wss websocket and hands every result message on whole (signal_sendResult).
//
// Lives on the GUI thread. A start request opens a connection; queued audio is sent only on a
// connection the service has confirmed ("started"/"success"), one chunk per send tick, and a
// stop request is followed, once the queue is empty, by the end message (once per
// connection). A connection that fails, closes or is not confirmed within its window is
// reopened after a growing pause (first, doubled, capped) while a meeting is going on;
// after a stop only a few attempts are made to deliver what is still queued. The queue is
// bounded in bytes, the oldest audio going first.
//
// Configuration (services.ini, read at every opening, never logged): "meeting/host"
// ("host" or "host:port", port 443 when absent), "meeting/api_key", and the application id
// "dictation/app_id". Settings: "meeting/audio_language", "meeting/trans_language",
// "meeting/is_distinguish_roles".

#include <QAbstractSocket>
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;
class QWebSocket;

class XFRealtimeASR : public QObject {
    Q_OBJECT
public:
    // Time constants; tests shorten them.
    struct Timing {
        int sendIntervalMs = 4;
        int firstRetryMs = 1000;
        int maxRetryMs = 30000;
        int attemptWindowMs = 15000;  // an opening not confirmed by then is given up
        int tailAttempts = 3;         // attempts after a stop to deliver what is queued
        qint64 queueLimitBytes = 1920000; // 60 s of 16 kHz 16-bit mono PCM
        std::function<qint64()> currentSecsSinceEpoch; // empty: the clock
    };

    // What the signed address is made of.
    struct AddressParts {
        QString host;  // "host" or "host:port"
        QString appId;
        QString apiKey;
        QString audioLanguage;
        QString transLanguage;
        bool distinguishRoles = false;
    };

    explicit XFRealtimeASR(QObject *parent = nullptr);
    XFRealtimeASR(const Timing &timing, QObject *parent = nullptr);
    ~XFRealtimeASR() override;

    // The signed connection address with the current time; empty when the service is not
    // configured (the missing key is logged). Carries the signature: never log it.
    QString buildRealtimeAsrUrl();
    // The same for given parts and time; empty for a host that is not "host[:port]".
    static QString makeSignedUrl(const AddressParts &parts, qint64 ts);

    // Read-only views for the controller and tests.
    int queuedChunks() const { return m_audioQueue.size(); }
    qint64 queuedBytes() const { return m_queuedBytes; }
    bool isStarted() const { return m_started; }
    bool isRecognizing() const { return m_recognizing; }
    bool isSendTimerActive() const;
    bool isConnectTimerActive() const;

signals:
    void signal_sendResult(QJsonObject obj);

public slots:
    void slot_startStopMeetingRecognize(bool bStart);
    void slot_sendMeetingAudioData(int iEventCode, QByteArray baAudioData);
    void slot_timeoutSendData();
    void slot_timeoutWSConnecte();
    void slot_wsConnected();
    void slot_wsDisconnected();
    void slot_wsError(QAbstractSocket::SocketError error);
    void slot_wsTextMessageReceived(QString strMessage);

private:
    enum class Link { Idle, Opening, Confirmed, Waiting };

    // Also writes the change to the road trace, so a short-lived state can be seen afterwards.
    void setStarted(bool started);
    void openConnection();
    void attemptFailed();
    void scheduleRetry();
    void dropQueue(const char *why);
    void updateSendTimer();
    qint64 nowSecs() const;

    Timing m_timing;
    QWebSocket *m_pWebSocket = nullptr;
    const QString m_endMessage;
    QList<QByteArray> m_audioQueue;
    QTimer *m_sendTimer = nullptr;
    QTimer *m_connectTimer = nullptr;
    bool m_started = false;
    bool m_recognizing = false;

    bool m_endSent = false;        // on the current connection
    Link m_link = Link::Idle;
    int m_retryMs = 0;             // the pause before the next reopening
    int m_tailAttemptsLeft = 0;    // after a stop without a confirmed connection
    qint64 m_queuedBytes = 0;
    bool m_overflowing = false;    // one log line per overflow episode
};
