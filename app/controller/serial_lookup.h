#pragma once
// Looks the mouse's serial number up at the maker's device service, which says whether the
// AI key belongs to the customer recognizer (routing 2) or to ours (routing 0).
//
// Service configuration (services.ini):
//   "sn/base_url"  the device service's HTTPS origin, e.g. "https://sn.example.com" or
//                  "https://127.0.0.1:8443"; a bare "host[:port]" means https. Only https is
//                  used: the server's certificate is verified against the system's trust store.
//
// GET <base_url>/api/sn.fuc/mouse?sn=<serial, percent-encoded>. An answer is accepted when it
// comes with status 200 and is a JSON object with "code" 1 and a "data" member; anything else
// (network or TLS error, any other status, a redirect included, no JSON, another code, a body
// over kMaxAnswerBytes, no answer within kLookupDeadlineMs, a missing or bad configuration)
// leaves the routing as it is and schedules one retry 3000 ms later with the serial current
// at that time. There is one retry timer: a new lookup restarts it instead of adding a poller.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class SerialLookup : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryIntervalMs = 3000;
    // A request that is not complete within this time counts as failed, however slowly the
    // server keeps sending.
    static constexpr int kLookupDeadlineMs = 20000;
    // The answer is a few dozen bytes; a longer body is refused as it arrives.
    static constexpr qint64 kMaxAnswerBytes = 4096;
    enum Routing { OwnRecognizer = 0, CustomerRecognizer = 2 };

    // currentSerial gives the serial number in use when a retry fires.
    explicit SerialLookup(std::function<QString()> currentSerial, QObject *parent = nullptr);

    // The routing an answer body gives (0 or 2), or -1 when it is not an accepted answer.
    static int routingOfAnswer(const QByteArray &body);

    int routing() const { return m_routing; }
    // For tests: a shorter deadline for the lookups sent from now on.
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }
    bool retryScheduled() const;

public slots:
    // Sends the lookup for sn; one still in flight is abandoned, a scheduled retry cancelled.
    void requestSnLookup(const QString &sn);

signals:
    // An accepted answer; routing is its value (0 or 2).
    void accepted(int routing);
    void routingChanged(int routing);

private slots:
    void onSnLookupReply(QNetworkReply *reply);
    void retry();

private:
    void scheduleRetry();

    std::function<QString()> m_currentSerial;
    QNetworkAccessManager *m_manager;
    QTimer *m_retryTimer;
    QPointer<QNetworkReply> m_inFlight;
    int m_routing = OwnRecognizer;
    int m_deadlineMs = kLookupDeadlineMs;
    bool m_configProblemLogged = false;
};
