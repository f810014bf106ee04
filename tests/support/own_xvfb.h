#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// An X server of the test's own (one it kills, or one with other options), on a display number
// no other test's server takes (tests/support/own-xvfb); ended with the object.
class OwnXvfb {
public:
    explicit OwnXvfb(const QStringList &extraArgs = {}, bool quiet = false)
    {
        if (quiet)
            m_proc.setStandardErrorFile(QProcess::nullDevice());
        else
            m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(qEnvironmentVariable("VELOR_SOURCE_DIR") + QStringLiteral("/tests/support/own-xvfb"),
                     QStringList{"-displayfd", "1", "-nolisten", "tcp", "-auth", "/dev/null"} + extraArgs);
        if (m_proc.waitForStarted(20000)) {
            while (!m_proc.canReadLine() && m_proc.waitForReadyRead(20000)) {}
            const QByteArray line = m_proc.readLine().trimmed();
            if (!line.isEmpty())
                m_display = ":" + line;
        }
    }
    ~OwnXvfb() { kill(); }
    OwnXvfb(const OwnXvfb &) = delete;
    OwnXvfb &operator=(const OwnXvfb &) = delete;
    QByteArray display() const { return m_display; }
    void kill()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(20000);
        }
    }

private:
    QProcess m_proc;
    QByteArray m_display;
};
