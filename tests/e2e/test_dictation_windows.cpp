// Live dictation into real windows under Xvfb, through the X11 key output and the loopback
// dictation service, where the user and the desktop get in the way: the user presses a key
// or a button while an utterance types, the focused window never answers pings (a busy
// application), and the next press comes while the connection of the one before still
// opens.

#include "fake_dictation_service.h"
#include "loopback_ca.h"
#include "platform/key_output_x11.h"
#include "recognize/ble_recognize_thread.h"
#include "recognize/ble_recognizer.h"
#include "recognize/sbc_recognizer.h"
#include "recognize/usb_recognize_thread.h"
#include "core/string_metatype.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

namespace {

const DictationTestCredentials kCredentials{QStringLiteral("winappid"), QStringLiteral("00112233445566778899aabbccddeeff"),
                                            QStringLiteral("d2luZG93cy10ZXN0LXNlY3JldA==")};
using Action = FakeDictationService::Action;

QByteArray pcm(int bytes, int seed)
{
    QByteArray out(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        out[i] = char((i * 7 + seed * 31) & 0xff);
    return out;
}

// A bare Xlib window with the keyboard focus that keeps the text its keys make (BackSpace
// removes a character). With `advertisePing` it says it answers _NET_WM_PING and never
// does, as a busy application.
class TextWindow {
public:
    explicit TextWindow(bool advertisePing) : m_dpy(XOpenDisplay(nullptr))
    {
        m_win = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 300, 100, 0, 0, 0);
        if (advertisePing) {
            Atom ping = XInternAtom(m_dpy, "_NET_WM_PING", False);
            XSetWMProtocols(m_dpy, m_win, &ping, 1);
        }
        XSelectInput(m_dpy, m_win, KeyPressMask | StructureNotifyMask);
        XMapWindow(m_dpy, m_win);
        XEvent ev;
        do
            XNextEvent(m_dpy, &ev);
        while (ev.type != MapNotify);
        XSetInputFocus(m_dpy, m_win, RevertToParent, CurrentTime);
        XSync(m_dpy, False);
        m_reader = std::thread([this] { read(); });
    }
    ~TextWindow()
    {
        m_stop = true;
        m_reader.join();
        XDestroyWindow(m_dpy, m_win);
        XCloseDisplay(m_dpy);
    }
    QString text() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    int backspaces() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_backspaces;
    }
    // Waits until the text satisfies `done` (checked at every change).
    bool waitFor(const std::function<bool(const QString &)> &done, int timeoutMs = 30000) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(m_text); });
    }

private:
    void read()
    {
        while (!m_stop) {
            while (XPending(m_dpy)) {
                XEvent ev;
                XNextEvent(m_dpy, &ev);
                if (ev.type == MappingNotify)
                    XRefreshKeyboardMapping(&ev.xmapping);
                if (ev.type != KeyPress)
                    continue;
                KeySym ks = NoSymbol;
                char buf[16];
                XLookupString(&ev.xkey, buf, sizeof buf, &ks, nullptr);
                if (IsModifierKey(ks))
                    continue;
                std::lock_guard<std::mutex> lock(m_mutex);
                if (ks == XK_BackSpace) {
                    ++m_backspaces;
                    m_text.chop(1);
                } else {
                    const uint cp = ks < 0x100 ? uint(ks) : (ks & 0xFF000000) == 0x01000000 ? uint(ks & 0xFFFFFF) : 0xFFFD;
                    m_text += QString::fromUcs4(&cp, 1);
                }
                m_changed.notify_all();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    Display *m_dpy;
    Window m_win;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QString m_text;
    int m_backspaces = 0;
};

// The user's own devices: a second master keyboard and pointer made with XInput 2, whose
// XTest devices stand for a real keyboard and mouse (they are not the core XTest pair).
class SecondMaster {
public:
    SecondMaster() : m_dpy(XOpenDisplay(nullptr))
    {
        XIAddMasterInfo add{};
        add.type = XIAddMaster;
        add.name = const_cast<char *>("user");
        add.send_core = True;
        add.enable = True;
        XIChangeHierarchy(m_dpy, reinterpret_cast<XIAnyHierarchyChangeInfo *>(&add), 1);
        XSync(m_dpy, False);
        int count = 0;
        XIDeviceInfo *devices = XIQueryDevice(m_dpy, XIAllDevices, &count);
        for (int i = 0; i < count; ++i) {
            const QByteArray name = devices[i].name;
            if (name == "user pointer")
                m_master = devices[i].deviceid;
            else if (name == "user XTEST pointer")
                m_pointer = XOpenDevice(m_dpy, XID(devices[i].deviceid));
            else if (name == "user XTEST keyboard")
                m_keyboard = XOpenDevice(m_dpy, XID(devices[i].deviceid));
        }
        XIFreeDeviceInfo(devices);
    }
    ~SecondMaster()
    {
        if (m_pointer)
            XCloseDevice(m_dpy, m_pointer);
        if (m_keyboard)
            XCloseDevice(m_dpy, m_keyboard);
        if (m_master) {
            XIRemoveMasterInfo remove{};
            remove.type = XIRemoveMaster;
            remove.deviceid = m_master;
            remove.return_mode = XIFloating;
            XIChangeHierarchy(m_dpy, reinterpret_cast<XIAnyHierarchyChangeInfo *>(&remove), 1);
        }
        XCloseDisplay(m_dpy);
    }
    bool ready() const { return m_master && m_pointer && m_keyboard; }
    void click()
    {
        XTestFakeDeviceButtonEvent(m_dpy, m_pointer, 1, True, nullptr, 0, 0);
        XTestFakeDeviceButtonEvent(m_dpy, m_pointer, 1, False, nullptr, 0, 0);
        XSync(m_dpy, False);
    }
    void pressShift()
    {
        const KeyCode shift = XKeysymToKeycode(m_dpy, XK_Shift_L);
        XTestFakeDeviceKeyEvent(m_dpy, m_keyboard, shift, True, nullptr, 0, 0);
        XTestFakeDeviceKeyEvent(m_dpy, m_keyboard, shift, False, nullptr, 0, 0);
        XSync(m_dpy, False);
    }
    // What any XTest typist does (our own keys go the same way): not the user's.
    void coreXTestClick()
    {
        XTestFakeButtonEvent(m_dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_dpy, 1, False, CurrentTime);
        XSync(m_dpy, False);
    }

private:
    Display *m_dpy;
    int m_master = 0;
    XDevice *m_pointer = nullptr;
    XDevice *m_keyboard = nullptr;
};

// The X11 output as the process-wide one for a test's lifetime.
struct InstalledX11Output {
    X11KeyOutput output;
    InstalledX11Output() : output(nullptr) { setKeyOutput(&output); }
    ~InstalledX11Output() { setKeyOutput(nullptr); }
};

// Runs one utterance of the USB link on a thread of its own (as its recognize thread does).
std::future<std::string> runUsbUtterance()
{
    return std::async(std::launch::async, [] { return SbcRecognizer().DoSbcRecorde(true); });
}

// Waits for the utterance while the GUI thread keeps serving queued calls.
bool finish(std::future<std::string> &future, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    future.get();
    return true;
}

// Distinct characters the US layout lacks: typing them needs the spare keycodes, which a
// window that never answers pings frees only after a delay.
QString cjk(int first, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += QChar(0x4E00 + first + i);
    return out;
}

} // namespace

class TestDictationWindows : public QObject {
    Q_OBJECT
    LoopbackCa m_tls;

    std::unique_ptr<FakeDictationService> startService(const std::vector<FakeDictationService::Script> &scripts)
    {
        auto service = std::make_unique<FakeDictationService>(kCredentials, m_tls.server.certificatePath,
                                                              m_tls.server.keyPath);
        service->setScripts(scripts);
        service->writeServiceConfig();
        return service;
    }

private slots:
    void initTestCase()
    {
        registerStringMetaType();
        const QString tlsError = m_tls.setUp(QStringLiteral("Velor Test CA"), QStringLiteral("service"),
                                             LoopbackCa::Trust::SslCertFile);
        QVERIFY2(tlsError.isEmpty(), qPrintable(tlsError));
    }

    void cleanup()
    {
        SbcRecognizer::TypeCorrectedResult(0, std::string(), {}, true);
    }

    // From the user's press on a real device on, the utterance erases and types nothing
    // more; presses through the core XTest devices (other typists, our own keys) are not
    // the user's. The next utterance types again.
    void userPressEndsTheUtterancesTyping_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mouse button") << "button" << "hello world 123 next";
        QTest::newRow("key") << "key" << "hello world 123 next";
        QTest::newRow("core XTest click") << "xtest" << "hello there again next";
    }
    void userPressEndsTheUtterancesTyping()
    {
        QFETCH(QString, press);
        QFETCH(QString, expected);
        SecondMaster user;
        QVERIFY2(user.ready(), "no second master device");
        TextWindow window(false);
        InstalledX11Output out;
        QVERIFY(out.output.isAvailable());

        SbcRecognizer::TypeCorrectedResult(1, "hello world 123", {}, false);
        QVERIFY(window.waitFor([](const QString &t) { return t == "hello world 123"; }));
        if (press == "button")
            user.click();
        else if (press == "key")
            user.pressShift();
        else
            user.coreXTestClick();
        SbcRecognizer::TypeCorrectedResult(2, "hello there", {1, 1}, false);
        SbcRecognizer::TypeCorrectedResult(3, " again", {}, false);
        SbcRecognizer::TypeCorrectedResult(0, std::string(), {}, true);
        SbcRecognizer::TypeCorrectedResult(1, " next", {}, false);
        QVERIFY(window.waitFor([](const QString &t) { return t.endsWith("next"); }));
        QCOMPARE(window.text(), expected);
    }

    // A focused window that never answers pings makes the keys slow; the replies must not
    // hold the audio: every byte of the first utterance reaches the service although the
    // next press follows 300 ms after the release, and its keys end by their deadline.
    void busyWindowDoesNotHoldTheAudio()
    {
        FakeDictationService::Script script;
        for (int i = 0; i < 4; ++i)
            script.actions.push_back({i, Action::Send, FakeDictationService::reply(i + 1, {cjk(40 * i, 40)}), 0});
        script.actions.push_back({FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(5, {"."}, true), 0});
        script.actions.push_back({FakeDictationService::OnLastFrame, Action::Close, {}, 0});
        const auto service = startService({script});
        TextWindow window(true);
        InstalledX11Output out;

        QByteArray first;
        SbcRecognizer().prepareUtterance();
        auto running = runUsbUtterance();
        for (int i = 0; i < 48; ++i) {
            first += pcm(640, i);
            SbcRecognizer().WriteAudioData(4, pcm(640, i));
            QTest::qWait(20);
        }
        SbcRecognizer().setStopFlag(true);
        QTest::qWait(300);
        SbcRecognizer().prepareUtterance();
        SbcRecognizer().WriteAudioData(4, pcm(640, 99));
        SbcRecognizer().setStopFlag(true);
        QVERIFY(finish(running));
        auto second = runUsbUtterance();
        QVERIFY(finish(second));

        QTRY_VERIFY_WITH_TIMEOUT(service->connectionCount() == 2 && service->connections()[1].lastFrameSeen, 20000);
        QVERIFY2(service->errors().isEmpty(), qPrintable(service->errors().join('\n')));
        QCOMPARE(service->connections()[0].audio.size(), first.size());
        QVERIFY(service->connections()[0].audio == first);
        QCOMPARE(service->connections()[1].audio, pcm(640, 99));
        // What arrived is the utterances' text from its start, nothing erased.
        const QString all = cjk(0, 160) + "." + cjk(0, 160) + ".";
        QVERIFY2(all.startsWith(window.text()), qPrintable(window.text()));
        QCOMPARE(window.backspaces(), 0);
    }

    // A press while the connection of the one before still opens: that utterance's audio
    // goes out on its own connection and its text is typed before the next one's, or the
    // user gets the failed-recognition toast for it. A third press while the second still
    // waits its turn is not kept: its audio goes nowhere and the user gets the toast.
    // Never silent, never out of order.
    void nextPressWhileTheConnectionOpens_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<int>("handshakeMs");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("mustType"); // the connection opens well within its bound
        QTest::addColumn<int>("presses");
        QTest::newRow("usb 400 ms, next press after 50 ms") << true << 400 << 50 << true << 2;
        QTest::newRow("usb 800 ms, next press after 300 ms") << true << 800 << 300 << false << 2;
        QTest::newRow("usb 1.5 s, next press after 50 ms") << true << 1500 << 50 << false << 2;
        QTest::newRow("ble 1.5 s, next press after 50 ms") << false << 1500 << 50 << false << 2;
        QTest::newRow("ble 1.5 s, next press after 300 ms") << false << 1500 << 300 << false << 2;
        QTest::newRow("usb 1.5 s, two more presses after 50 ms") << true << 1500 << 50 << false << 3;
        QTest::newRow("ble 1.5 s, two more presses after 50 ms") << false << 1500 << 50 << false << 3;
    }
    void nextPressWhileTheConnectionOpens()
    {
        QFETCH(bool, usb);
        QFETCH(int, handshakeMs);
        QFETCH(int, gapMs);
        QFETCH(bool, mustType);
        QFETCH(int, presses);
        auto script = [&](const char *word) {
            FakeDictationService::Script s;
            s.handshakeDelayMs = handshakeMs;
            s.actions = {{FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(1, {word}, true), 0},
                         {FakeDictationService::OnLastFrame, Action::Close, {}, 0}};
            return s;
        };
        const QStringList words{"alpha ", "beta ", "gamma "};
        const auto service = startService({script("alpha "), script("beta "), script("gamma ")});
        TextWindow window(false);
        InstalledX11Output out;

        UsbRecognizeThread usbThread;
        BleRecognizeThread bleThread;
        RecognizeThread &thread = usb ? static_cast<RecognizeThread &>(usbThread) : bleThread;
        QSignalSpy toasts(&thread, SIGNAL(ShowTrackCursorSignal(string)));
        thread.start();
        auto press = [&] { usb ? usbThread.OnStartUsbRecognizeSlot(4) : bleThread.OnStartBleRecognizeSlot(4); };
        auto audio = [&](const QByteArray &chunk) {
            usb ? usbThread.OnSendUsbAudioDataSlot(4, chunk) : bleThread.OnSendBleAudioDataSlot(4, chunk);
        };
        auto release = [&] { usb ? usbThread.OnSendUsbAudioDataSlot(8, {}) : bleThread.OnSendBleAudioDataSlot(8, {}); };

        QByteArray sent[3];
        for (int u = 0; u < presses; ++u) {
            press();
            for (int i = 0; i < 10; ++i) {
                sent[u] += pcm(640, u * 10 + i);
                audio(pcm(640, u * 10 + i));
                QTest::qWait(20);
            }
            release();
            if (u + 1 < presses)
                QTest::qWait(gapMs);
        }

        // Each utterance ends typed or with a toast.
        auto typed = [&](const QString &t) {
            int n = 0;
            for (const QString &w : words)
                n += t.contains(w) ? 1 : 0;
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(typed(window.text()) + toasts.count() >= presses, 30000);
        const QString text = window.text();
        if (mustType)
            QCOMPARE(text, QStringLiteral("alpha beta "));
        QCOMPARE(typed(text) + toasts.count(), presses);
        // What is typed is whole utterances, in the order of their presses.
        QString inOrder;
        for (int u = 0; u < presses; ++u) {
            if (text.contains(words[u]))
                inOrder += words[u];
        }
        QCOMPARE(text, inOrder);
        for (const auto &toast : toasts)
            QCOMPARE(QString::fromStdString(toast.at(0).value<std::string>()),
                     usb ? QStringLiteral("No voice recognition was detected")
                         : QStringLiteral("No voice recognition was detected."));
        // An utterance typed got all of its audio, on its own connection; one not typed
        // sent its audio nowhere else.
        const auto connections = service->connections();
        for (int u = 0; u < presses; ++u) {
            if (text.contains(words[u])) {
                QVERIFY(int(connections.size()) > u);
                QVERIFY(connections[u].audio == sent[u]);
            }
            for (int c = 0; c < int(connections.size()); ++c) {
                if (c != u)
                    QVERIFY(!connections[c].audio.contains(sent[u].left(640)));
            }
        }
        QVERIFY2(service->errors().isEmpty(), qPrintable(service->errors().join('\n')));
    }
};

QTEST_MAIN(TestDictationWindows)
#include "test_dictation_windows.moc"
