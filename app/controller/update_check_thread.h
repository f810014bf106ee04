#pragma once
// One update check on its own thread: an HTTPS GET of the update manifest with libcurl,
// then exactly one SendCheckUpdateInfoSignal (checkSuccess, needUpdate, mandatory).
// Every failure (transfer, certificate, time-out, a non-2xx status, an oversize or
// unreadable body) is (0, 0, false), so the user who asked always hears back.

#include <QString>
#include <QThread>

#include <atomic>

class UpdateCheckThread : public QThread {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 12000;

    // manifestUrl: the manifest to read (https only); timeoutMs: the whole transfer's limit.
    explicit UpdateCheckThread(const QString &manifestUrl, int timeoutMs = kDefaultTimeoutMs);

    QString manifestUrl() const { return m_url; }
    // Ends a transfer under way at its next progress call (at exit); the check then fails.
    void requestStop() { m_stop = true; }

signals:
    void SendCheckUpdateInfoSignal(int checkSuccess, int needUpdate, bool mandatory);

protected:
    void run() override;

private:
    void UdpSocket();

    const QString m_url;
    const int m_timeoutMs;
    std::atomic<bool> m_stop{false};
};
