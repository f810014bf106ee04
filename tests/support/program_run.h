#pragma once
// The real VelorPomrel started as a user starts it, with a stand-in mouse (the fake BlueZ on a
// private system bus) and the stand-in front-end over loopback HTTPS, for tests and benchmarks
// of the whole program. What the program does is read from its log (append-only, so a line
// once written stays: counting lines records events). The destructor ends the program and
// everything else the run started, whatever failed before.

#include "fake_bluez.h"
#include "frontend_site.h"
#include "user_home.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <memory>

class ProgramRun {
public:
    // Makes the bus, the fake BlueZ (mouse linked or not) and the front-end site.
    explicit ProgramRun(bool mouseLinked)
    {
        if (!m_blueZ.startBus() || !m_blueZ.startBlueZ(QStringLiteral(R"({"connected": %1, "connect_fails": true})")
                                                            .arg(mouseLinked ? "true" : "false"))) {
            m_error = QStringLiteral("the fake BlueZ did not start");
            return;
        }
        m_site = std::make_unique<FrontendSite>();
        if (!m_site->isReady())
            m_error = m_site->error();
        // A real mouse reports its battery now and then; the program counts a linked mouse
        // that never answers as absent.
        m_batteryReports.setInterval(1000);
        QObject::connect(&m_batteryReports, &QTimer::timeout, [this] {
            QByteArray report(16, '\0');
            report[3] = char(80);
            report[5] = char(0x55);
            m_blueZ.script(QStringLiteral("Notify"), {report});
        });
    }
    ~ProgramRun() { stop(); }

    bool isReady() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    FakeBlueZ &blueZ() { return m_blueZ; }
    // Links the mouse (when it is not) and lets it report its battery every second.
    bool linkMouse(bool setConnected)
    {
        if (setConnected && !m_blueZ.script(QStringLiteral("SetConnected"), {true}))
            return false;
        m_batteryReports.start();
        return true;
    }
    FrontendSite &site() { return *m_site; }

    // A user's own folders under `home`, with the front-end configured and its CA trusted.
    QProcessEnvironment userEnvironment(const QString &home)
    {
        QProcessEnvironment env = userHomeEnvironment(home);
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.toUtf8());
        m_site->trustInNssDatabase();
        qputenv("HOME", oldHome);
        // The settings folder is the config folder with "trelvin2022" appended.
        QSettings services(home + "/.configtrelvin2022/services.ini", QSettings::IniFormat);
        services.setValue("frontend/url", m_site->front->origin());
        services.sync();
        m_logFile = home + "/.cache/trelvin2022/pomrel.log";
        return env;
    }

    // Starts the program and waits until its controller is up.
    bool start(const QString &program, const QProcessEnvironment &env)
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, QStringList());
        if (!m_process.waitForStarted(30000))
            return false;
        return waitForLog("controller ready", 1, 60000);
    }

    // Waits until the log holds the text `count` times (or the program ended).
    bool waitForLog(const QByteArray &text, int count, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            if (log().count(text) >= count)
                return true;
            QTest::qWait(100);
        }
        return log().count(text) >= count;
    }

    QByteArray log() const
    {
        QFile f(m_logFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // What the program and its helpers printed.
    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // Ends the program as a session logout does; true when it left cleanly.
    bool stop()
    {
        m_batteryReports.stop();
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.terminate();
        if (m_process.waitForFinished(60000)) {
            output();
            return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        }
        m_process.kill();
        m_process.waitForFinished(10000);
        return false;
    }

private:
    FakeBlueZ m_blueZ;
    std::unique_ptr<FrontendSite> m_site;
    QProcess m_process;
    QTimer m_batteryReports;
    QString m_logFile;
    QByteArray m_output;
    QString m_error;
};
