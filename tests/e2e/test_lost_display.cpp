// The real VelorPomrel loses its X server (a logout, a crashed server) while it types a long
// dictation: a mouse on a fake BlueZ, the loopback dictation service, a window of the test's
// own on an X server of the test's own, killed once that window has received a given number
// of keys. Whichever thread meets the loss first, the program ends with Qt's exit status for
// a lost display, not with a crash or a sanitizer report, and its log ends with a whole line.

#include "own_xvfb.h"
#include "fake_bluez.h"
#include "fake_dictation_service.h"
#include "platform/x11_connection.h"
#include "reference_audio.h"
#include "test_ca.h"
#include "user_home.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>

#include <poll.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {

const DictationTestCredentials kCredentials{QStringLiteral("lostdisplay"), QStringLiteral("0123456789abcdef0123456789abcdef"),
                                            QStringLiteral("bG9zdC1kaXNwbGF5LXRlc3Qtc2VjcmV0")};

// A 16-byte control packet of the mouse: the event code at byte 5, byte 3 a battery level.
QByteArray control(int code, int battery = 0)
{
    QByteArray p(16, '\0');
    p[3] = char(battery);
    p[5] = char(code);
    return p;
}

// 3,000 characters: ASCII letters between 1,500 distinct CJK ideographs, so the typing goes
// through many rounds of spare keycodes and lasts seconds, with the keys of the layout too.
QStringList longTextWords()
{
    QStringList words;
    QString word;
    for (int i = 0; i < 1500; ++i) {
        word += QChar(char16_t(0x4E00 + 3 * i));
        word += QChar('a' + i % 26);
        if (word.size() == 30) {
            words << word;
            word.clear();
        }
    }
    return words;
}

// A window on that server that counts the key presses it receives and the times it lost the
// focus. Its connection outlives the server quietly.
class KeyCountingWindow {
public:
    explicit KeyCountingWindow(const QByteArray &display) : m_dpy(openX11Connection(display.constData(), &m_lost))
    {
        if (!m_dpy)
            return;
        m_window = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 400, 200, 0, 0, 0);
        XSelectInput(m_dpy, m_window, StructureNotifyMask | KeyPressMask | FocusChangeMask);
        XMapWindow(m_dpy, m_window);
        XEvent ev;
        do
            XNextEvent(m_dpy, &ev);
        while (ev.type != MapNotify);
    }
    ~KeyCountingWindow() { closeX11Connection(m_dpy); }
    bool isReady() const { return m_dpy && m_window; }
    void focus()
    {
        XSetInputFocus(m_dpy, m_window, RevertToParent, CurrentTime);
        XSync(m_dpy, False);
    }
    int keys() const { return m_keys; }
    // Reads the events that came until `count` presses have, or `deadline`; events of the
    // test's own thread are handled meanwhile.
    bool waitForKeys(int count, const QDeadlineTimer &deadline)
    {
        return waitFor([&] { return m_keys >= count; }, deadline);
    }
    // The same until the focus has left the window `count` times.
    bool waitForFocusOuts(int count, const QDeadlineTimer &deadline)
    {
        return waitFor([&] { return m_focusOuts >= count; }, deadline);
    }

private:
    template <class Done>
    bool waitFor(Done done, const QDeadlineTimer &deadline)
    {
        while (!done() && !m_lost && !deadline.hasExpired()) {
            while (!m_lost && XPending(m_dpy)) {
                XEvent ev;
                XNextEvent(m_dpy, &ev);
                if (ev.type == KeyPress)
                    ++m_keys;
                else if (ev.type == FocusOut && ev.xfocus.mode == NotifyNormal)
                    ++m_focusOuts;
            }
            if (done())
                break;
            pollfd p{ConnectionNumber(m_dpy), POLLIN, 0};
            poll(&p, 1, int(std::min<qint64>(100, std::max<qint64>(0, deadline.remainingTime()))));
            QCoreApplication::processEvents();
        }
        return done();
    }

    std::atomic<bool> m_lost{false};
    Display *m_dpy;
    Window m_window = 0;
    int m_keys = 0;
    int m_focusOuts = 0;
};

// The program with its own folders under `home`, stopped (killed) however the test ends.
class Program {
public:
    ~Program()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(20000);
        }
    }
    QProcess &process() { return m_proc; }
    void start(const QString &home, const QByteArray &display, const QString &caFile)
    {
        QProcessEnvironment env = userHomeEnvironment(home);
        env.insert("DISPLAY", QString::fromLatin1(display));
        env.insert("SSL_CERT_FILE", caFile);
        if (geteuid() == 0) // the browser engine refuses its sandbox as root
            env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
        m_log = home + "/.cache/trelvin2022/pomrel.log";
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.start(qEnvironmentVariable("VELOR_BINARY_DIR") + "/app/VelorPomrel", QStringList());
    }
    QByteArray log() const
    {
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The log is append-only: a line once there stays.
    bool waitForLog(const QByteArray &text, const QDeadlineTimer &deadline)
    {
        while (!log().contains(text) && m_proc.state() == QProcess::Running && !deadline.hasExpired())
            QTest::qWait(50);
        return log().contains(text);
    }

private:
    QProcess m_proc;
    QString m_log;
};

} // namespace

class TestLostDisplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(qEnvironmentVariable("VELOR_BINARY_DIR") + "/app/VelorPomrel"), "build VelorPomrel first");
        QString error;
        m_sbc = refaudio::toneSbc(1.0, &error);
        QVERIFY2(!m_sbc.isEmpty(), qPrintable(error));
    }

    // keys: presses the window receives before its server is killed; released: the
    // dictation key goes up before the text comes (else it is held throughout).
    void theProgramEndsWithoutACrash_data()
    {
        QTest::addColumn<int>("keys");
        QTest::addColumn<bool>("released");
        QTest::newRow("first key, key held") << 1 << false;
        QTest::newRow("200 keys, key held") << 200 << false;
        QTest::newRow("1500 keys, key held") << 1500 << false;
        QTest::newRow("first key, key released") << 1 << true;
        QTest::newRow("100 keys, key released") << 100 << true;
    }
    void theProgramEndsWithoutACrash()
    {
        QFETCH(int, keys);
        QFETCH(bool, released);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TestCa ca(dir.path() + "/ca");
        const TestCa::Issued cert = ca.issueServerCertificate("service", "IP:127.0.0.1");
        QVERIFY2(!cert.certificatePath.isEmpty(), qPrintable(ca.error()));

        FakeDictationService service(kCredentials, cert.certificatePath, cert.keyPath);
        QVERIFY(service.isListening());
        using Action = FakeDictationService::Action;
        FakeDictationService::Script script;
        script.actions = {{released ? int(FakeDictationService::OnLastFrame) : 0, Action::Send,
                           FakeDictationService::reply(1, longTextWords()), 0}};
        service.setScripts({script});
        const QString home = dir.path() + "/home";
        {
            // The data folder is the config folder with "trelvin2022" appended.
            QSettings services(home + "/.configtrelvin2022/services.ini", QSettings::IniFormat);
            services.setValue("dictation/host", service.hostAndPort());
            services.setValue("dictation/minor_host", service.hostAndPort());
            services.setValue("dictation/app_id", kCredentials.appId);
            services.setValue("dictation/api_key", kCredentials.apiKey);
            services.setValue("dictation/api_secret", kCredentials.apiSecret);
        }

        OwnXvfb server;
        QVERIFY(!server.display().isEmpty());
        KeyCountingWindow window(server.display());
        QVERIFY(window.isReady());
        window.focus();
        FakeBlueZ bluez;
        QVERIFY(bluez.startBus());
        QVERIFY(bluez.startBlueZ(R"({"connected": false, "connect_fails": true})"));

        Program program;
        program.start(home, server.display(), ca.certificatePath());
        QVERIFY(program.process().waitForStarted(30000));
        // The AI window opens at the first chance after the start or a mouse connection, and
        // takes the focus: the first (3 s after the start) finds no mouse; the mouse is linked
        // after it and the window opens for it, after which the test's window takes the focus
        // back.
        QVERIFY2(program.waitForLog("the AI window stays closed", QDeadlineTimer(120000)), program.log().right(3000).constData());
        QVERIFY(bluez.script("SetConnected", {true}));
        // A linked mouse reports its battery now and then, or it counts as gone.
        QTimer battery;
        QObject::connect(&battery, &QTimer::timeout, [&] { bluez.script("Notify", {control(0x55, 80)}); });
        battery.start(1000);
        QVERIFY2(window.waitForFocusOuts(1, QDeadlineTimer(120000)), program.log().right(3000).constData());
        window.focus();

        // The dictation key with a second of audio. The connection has a moment to open (as
        // for a user); a press whose connection did not open in it comes again.
        bool typing = false;
        for (int attempt = 0; attempt < 4 && !typing; ++attempt) {
            QVERIFY(bluez.script("Notify", {control(0x21)}));
            for (int at = 0; at + 128 <= m_sbc.size(); at += 128)
                QVERIFY(bluez.script("Notify", {m_sbc.mid(at, 128)}));
            if (released)
                QVERIFY(bluez.script("Notify", {control(0x22)}));
            typing = window.waitForKeys(1, QDeadlineTimer(15000));
            if (!typing && !released)
                QVERIFY(bluez.script("Notify", {control(0x22)}));
        }
        QVERIFY2(typing, program.log().right(3000).constData());
        QVERIFY2(window.waitForKeys(keys, QDeadlineTimer(60000)), qPrintable(QString::number(window.keys())));

        server.kill();
        QVERIFY2(program.process().waitForFinished(60000), "the program did not end after its X server was lost");
        const QByteArray output = program.process().readAll();
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 1);
        for (const char *fault : {"Sanitizer", "runtime error", "double free", "corrupted", "terminate called"})
            QVERIFY2(!output.contains(fault), output.right(6000).constData());
        const QByteArray log = program.log();
        QVERIFY(log.endsWith('\n'));
        const QByteArray last = log.left(log.size() - 1).mid(log.left(log.size() - 1).lastIndexOf('\n') + 1);
        QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[)").match(QString::fromUtf8(last)).hasMatch(),
                 last.constData());
        QVERIFY2(service.errors().isEmpty(), qPrintable(service.errors().join('\n')));
    }

private:
    QByteArray m_sbc;
};

QTEST_MAIN(TestLostDisplay)
#include "test_lost_display.moc"
