#pragma once
// A private message bus with a fake BlueZ on it (bluez_mock.py under python3-dbusmock),
// given to this process as its system bus through DBUS_SYSTEM_BUS_ADDRESS. The bus keeps one
// socket path, so it can be stopped and started again within a test program. Every wait is
// bounded.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

class FakeBlueZ
{
public:
    FakeBlueZ()
    {
        m_socket = QDir::temp().filePath(QStringLiteral("fake_system_bus"));
        m_address = QStringLiteral("unix:path=") + m_socket;
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    }
    ~FakeBlueZ()
    {
        stopBlueZ();
        stopBus();
    }

    QString address() const { return m_address; }

    bool startBus()
    {
        QFile::remove(m_socket);
        m_bus.setProgram(QStringLiteral("dbus-daemon"));
        m_bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--address=") + m_address, QStringLiteral("--print-address")});
        m_bus.start();
        if (!m_bus.waitForStarted(30000))
            return false;
        // The address is printed once the daemon listens.
        QDeadlineTimer deadline(30000);
        while (!m_bus.canReadLine() && !deadline.hasExpired())
            m_bus.waitForReadyRead(int(deadline.remainingTime()));
        if (!m_bus.canReadLine())
            return false;
        m_control = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-bluez-control"));
        return m_control.isConnected();
    }

    void stopBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-bluez-control"));
        m_control = QDBusConnection(QString());
        stop(m_bus);
        QFile::remove(m_socket);
    }

    // parameters: the template's JSON object. Waits until org.bluez is owned.
    bool startBlueZ(const QString &parameters = QStringLiteral("{}"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        m_blueZ.setProcessEnvironment(env);
        m_blueZ.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_blueZ.setStandardOutputFile(QProcess::nullDevice());
        // Debian's interpreter: the one that has python3-dbusmock.
        m_blueZ.setProgram(QStringLiteral("/usr/bin/python3"));
        m_blueZ.setArguments({QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                              QStringLiteral("-t"), templatePath(), QStringLiteral("-p"), parameters});
        m_blueZ.start();
        if (!m_blueZ.waitForStarted(30000))
            return false;
        return waitForOwner(true);
    }

    // Waits until org.bluez has left the bus.
    bool stopBlueZ()
    {
        if (m_blueZ.state() == QProcess::NotRunning)
            return true;
        stop(m_blueZ);
        return waitForOwner(false);
    }

    // Calls a script method of the fake (interface org.bluez.Mock on /); false on an error.
    bool script(const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
                                                           QStringLiteral("org.bluez.Mock"), method);
        call.setArguments(arguments);
        const QDBusMessage reply = m_control.call(call, QDBus::Block, 30000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            qWarning() << "fake BlueZ:" << method << reply.errorName() << reply.errorMessage();
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    // Every call made on the fake's BlueZ objects so far: "path Method hexbytes".
    QStringList calls()
    {
        const QDBusMessage reply = m_control.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.bluez"), QStringLiteral("/"), QStringLiteral("org.bluez.Mock"), QStringLiteral("Calls")),
            QDBus::Block, 30000);
        return reply.arguments().value(0).toStringList();
    }

private:
    static QString templatePath()
    {
        return qEnvironmentVariable("VELOR_SOURCE_DIR") + QStringLiteral("/tests/support/bluez_mock.py");
    }

    bool waitForOwner(bool owned)
    {
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            if (m_control.interface()->isServiceRegistered(QStringLiteral("org.bluez")).value() == owned)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(30000);
        }
    }

    QString m_socket;
    QString m_address;
    QProcess m_bus;
    QProcess m_blueZ;
    QDBusConnection m_control{QString()};
};
