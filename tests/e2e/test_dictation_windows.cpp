// Live dictation into real windows under Xvfb, through the X11 key output and the loopback
// dictation service, where the user and the desktop get in the way: the user presses a key
// or a button while an utterance types, the focused window never answers pings (a busy
// application), the next press comes while the connection of the one before still opens,
// the focus moves while the key is held, and programs hold the keyboard grabbed.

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

#include "second_master.h"
#include "stop_at_scope_end.h"
#include "x_keyboard_grabber.h"
#include "x_text_window.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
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

// Records the link's notices of words not typed while it lives.
struct NoticeRecorder {
    LiveDictationLink &link;
    NoticeRecorder(LiveDictationLink &l, WordsNotTypedNotice notice) : link(l)
    {
        link.setWordsNotTypedNotice(this, std::move(notice));
    }
    ~NoticeRecorder() { link.clearWordsNotTypedNotice(this); }
};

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
        SbcRecognizer::link().typing().setLimits({});
        SbcRecognizer::link().setOpenChecks(0);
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
        XTextWindow window;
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

    // Keys that would reach no window the user spoke in: another client grabs the keyboard
    // (after the release, or while a long text types), or the window closes while the key is
    // held and the focus falls to the root window (keys would go to whatever the pointer is
    // over). Nothing reaches the grabbing client or another window, the spoken-in window
    // keeps only what came before, and the user is told once.
    void keysForNoWindowAreToldOnce_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("text");
        // After the last frame; well within the wait for the final reply (about 1 s), which a
        // reply 1 s late missed on a busy machine.
        QTest::addColumn<int>("replyLateMs");
        const QString cjkText = cjk(0, 120).repeated(6).left(640);
        QTest::newRow("keyboard grabbed after the release") << "grab" << "one ONE " << 500;
        QTest::newRow("keyboard grabbed in the middle of a long text") << "grab midway" << cjkText << 0;
        QTest::newRow("window closed while held, pointer over another window") << "closed over window" << "one ONE " << 0;
        QTest::newRow("window closed while held, pointer over no window") << "closed over nothing" << "one ONE " << 0;
    }
    void keysForNoWindowAreToldOnce()
    {
        QFETCH(QString, what);
        QFETCH(QString, text);
        QFETCH(int, replyLateMs);
        FakeDictationService::Script script;
        script.actions = {{FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(1, {text}, true), replyLateMs},
                          {FakeDictationService::OnLastFrame, Action::Close, {}, 0}};
        const auto service = startService({script});
        XTextWindow other;
        auto spoken = std::make_unique<XTextWindow>(); // over the other one, and focused
        InstalledX11Output out;
        // The keys' deadline is not what this is about: a busy machine must not reach it.
        SbcRecognizer::link().typing().setLimits({std::chrono::seconds(20), 10000});

        UsbRecognizeThread thread;
        QSignalSpy toasts(&thread, SIGNAL(ShowTrackCursorSignal(string)));
        StopAtScopeEnd<RecognizeThread> stopped{thread};
        thread.start();
        thread.OnStartUsbRecognizeSlot(4);
        for (int i = 0; i < 10; ++i) {
            thread.OnSendUsbAudioDataSlot(4, pcm(640, i));
            QTest::qWait(20);
        }
        if (what.startsWith("closed")) {
            spoken.reset(); // the focus reverts to the root window
            Display *dpy = XOpenDisplay(nullptr);
            const bool overWindow = what == "closed over window";
            XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, overWindow ? 10 : DisplayWidth(dpy, 0) - 2,
                         overWindow ? 10 : DisplayHeight(dpy, 0) - 2);
            XSync(dpy, False);
            XCloseDisplay(dpy);
        }
        thread.OnSendUsbAudioDataSlot(8, {});
        std::unique_ptr<XKeyboardGrabber> grabber;
        if (what == "grab")
            grabber = std::make_unique<XKeyboardGrabber>();
        if (what == "grab midway") {
            QVERIFY(spoken->waitFor([](const QString &t) { return !t.isEmpty(); }));
            grabber = std::make_unique<XKeyboardGrabber>();
        }
        QVERIFY(!grabber || grabber->grabbed());
        QTRY_VERIFY_WITH_TIMEOUT(toasts.count() >= 1 || (spoken && spoken->text() == text), 20000);
        out.output.flush(); // every key is through and the utterance judged
        QVERIFY(other.settle());
        QCOMPARE(other.text(), QString());
        if (grabber)
            QCOMPARE(grabber->keysReceived(), 0);
        if (spoken) {
            QVERIFY(spoken->settle());
            const QString typed = spoken->text();
            QVERIFY2(text.startsWith(typed) && typed != text, qPrintable(QString("%1 of %2 characters").arg(typed.size()).arg(text.size())));
            QCOMPARE(typed.isEmpty(), what == "grab");
        }
        QCOMPARE(toasts.count(), 1);
        if (grabber)
            QCOMPARE(QString::fromStdString(toasts.at(0).at(0).value<std::string>()),
                     QStringLiteral("Some words were not typed: another program holds the keyboard."));
        QVERIFY2(service->errors().isEmpty(), qPrintable(service->errors().join('\n')));
    }

    // A focused window that never answers pings makes the keys slow; the replies must not
    // hold the audio: every byte of the first utterance reaches the service although the
    // next press follows 300 ms after the release, and its keys end by their deadline. What
    // each utterance typed is the start of its text, and an utterance not typed whole is told.
    void busyWindowDoesNotHoldTheAudio()
    {
        auto script = [](int first, const QString &end) {
            FakeDictationService::Script s;
            for (int i = 0; i < 4; ++i)
                s.actions.push_back({i, Action::Send, FakeDictationService::reply(i + 1, {cjk(first + 40 * i, 40)}), 0});
            s.actions.push_back({FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(5, {end}, true), 0});
            s.actions.push_back({FakeDictationService::OnLastFrame, Action::Close, {}, 0});
            return s;
        };
        const auto service = startService({script(0, "."), script(400, "!")});
        XTextWindow window(XTextWindow::Pings::Advertised);
        InstalledX11Output out;
        std::atomic<int> told{0};
        NoticeRecorder notices(SbcRecognizer::link(), [&](size_t) { ++told; });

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
        out.output.flush(); // every key is through, typed or dropped, and each utterance judged
        QVERIFY(window.settle());

        QTRY_VERIFY_WITH_TIMEOUT(service->connectionCount() == 2 && service->connections()[1].lastFrameSeen, 20000);
        QVERIFY2(service->errors().isEmpty(), qPrintable(service->errors().join('\n')));
        QCOMPARE(service->connections()[0].audio.size(), first.size());
        QVERIFY(service->connections()[0].audio == first);
        QCOMPARE(service->connections()[1].audio, pcm(640, 99));
        // The window holds the start of the first utterance's text, then the start of the
        // second's, nothing erased; the first begins at once although the keys are slow.
        const QString whole[2] = {cjk(0, 160) + ".", cjk(400, 40) + "!"};
        const QString text = window.text();
        int split = 0;
        while (split < text.size() && split < whole[0].size() && text[split] == whole[0][split])
            ++split;
        const QString typed[2] = {text.left(split), text.mid(split)};
        QVERIFY2(!typed[0].isEmpty(), "nothing of the first utterance was typed");
        QVERIFY2(whole[1].startsWith(typed[1]), qPrintable(text));
        QCOMPARE(window.backspaces(), 0);
        QCOMPARE(told.load(), int(typed[0] != whole[0]) + int(typed[1] != whole[1]));
    }

    // Where each utterance lands when the user moves on: it is said in one window and
    // released, the user clicks into the next window (a press on a real device, and the
    // focus moves) a moment later and says the next utterance there. Whatever the
    // handshake and the service's timing, an utterance is typed whole into its own window
    // or not typed whole and the toast says so; never a word of it in another window; the
    // last one, which the user stays with, is typed whole.
    void eachUtteranceLandsInItsOwnWindow_data()
    {
        QTest::addColumn<int>("handshakeMs");
        QTest::addColumn<int>("clickAfterMs");
        QTest::addColumn<int>("finalLateMs");
        QTest::addColumn<int>("windows");
        for (int handshake : {0, 300, 800}) {
            for (int click : {50, 100, 1500})
                QTest::addRow("handshake %d ms, click %d ms after the release", handshake, click)
                    << handshake << click << 0 << 2;
            QTest::addRow("handshake %d ms, final reply 600 ms late, click after 200 ms", handshake)
                << handshake << 200 << 600 << 2;
        }
        QTest::newRow("three quick presses") << 800 << 100 << 0 << 3;
    }
    void eachUtteranceLandsInItsOwnWindow()
    {
        QFETCH(int, handshakeMs);
        QFETCH(int, clickAfterMs);
        QFETCH(int, finalLateMs);
        QFETCH(int, windows);
        const QStringList words{"one ", "two ", "three "};
        const QStringList finals{"ONE ", "TWO ", "THREE "};
        std::vector<FakeDictationService::Script> scripts;
        for (int u = 0; u < windows; ++u) {
            FakeDictationService::Script script;
            // The last utterance is the control: its connection opens at once.
            script.handshakeDelayMs = u + 1 < windows ? handshakeMs : 0;
            script.actions = {{2, Action::Send, FakeDictationService::reply(1, {words[u]}), 0},
                              {FakeDictationService::OnLastFrame, Action::Send,
                               FakeDictationService::reply(2, {finals[u]}, true), finalLateMs},
                              {FakeDictationService::OnLastFrame, Action::Close, {}, 0}};
            scripts.push_back(script);
        }
        const auto service = startService(scripts);
        SecondMaster user;
        QVERIFY2(user.ready(), "no second master device");
        std::vector<std::unique_ptr<XTextWindow>> window;
        for (int u = 0; u < windows; ++u)
            window.push_back(std::make_unique<XTextWindow>());
        InstalledX11Output out;
        // The keys' deadline is not what this is about: a busy machine must not reach it.
        SbcRecognizer::link().typing().setLimits({std::chrono::seconds(20), 10000});

        UsbRecognizeThread thread;
        QSignalSpy toasts(&thread, SIGNAL(ShowTrackCursorSignal(string)));
        StopAtScopeEnd<RecognizeThread> stopped{thread};
        thread.start();
        for (int u = 0; u < windows; ++u) {
            window[u]->focus();
            thread.OnStartUsbRecognizeSlot(4);
            for (int i = 0; i < 15; ++i) {
                thread.OnSendUsbAudioDataSlot(4, pcm(640, u * 20 + i));
                QTest::qWait(20);
            }
            thread.OnSendUsbAudioDataSlot(8, {});
            if (u + 1 < windows) {
                QTest::qWait(clickAfterMs);
                user.click();
                window[u + 1]->focus();
            }
        }
        // Each utterance ends typed whole or with a toast.
        auto ended = [&] {
            int whole = 0;
            for (int u = 0; u < windows; ++u)
                whole += window[u]->text() == words[u] + finals[u];
            return whole + toasts.count();
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended() >= windows, 40000);
        out.output.flush(); // every key is through and each utterance judged
        int notWhole = 0;
        for (int u = 0; u < windows; ++u) {
            QVERIFY(window[u]->settle());
            const QString text = window[u]->text();
            QVERIFY2((words[u] + finals[u]).startsWith(text), qPrintable(QString("window %1: %2").arg(u).arg(text)));
            notWhole += text != words[u] + finals[u];
        }
        // Each utterance not typed whole got one toast (its words were not typed, its audio
        // reached no service, or its press was not kept), and no other toast came.
        QCOMPARE(toasts.count(), notWhole);
        // The window the user stays with gets its utterance whole (of three quick presses
        // the third may not be kept while the second waits: its toast says so).
        if (windows == 2)
            QCOMPARE(window[1]->text(), words[1] + finals[1]);
        QVERIFY2(service->errors().isEmpty(), qPrintable(service->errors().join('\n')));
    }

    // The focus moves to another window while the key is held. Another client that takes
    // it (a dialog, a program that pops up) gets none of the words, and neither does the
    // window the user spoke in: nothing of the utterance is typed and the user is told
    // once; so too when the user clicked in the window they spoke in before the dialog came.
    // Where the user's own input moved it (a click during which the focus moved, as a window
    // manager moves it; with the focus following the pointer, the user's pointer motion) the
    // words go there, whole. Whether the service answers before the release or after it
    // makes no difference ("after": its connection is held until the release, whatever the
    // machine's speed).
    void focusMovedWhileTheKeyIsHeld_data()
    {
        QTest::addColumn<bool>("openAfterRelease");
        QTest::addColumn<QString>("move");
        QTest::addColumn<bool>("typedThere");
        for (bool after : {false, true}) {
            const char *when = after ? "the connection opens after the release" : "the connection opens at once";
            QTest::addRow("another client takes the focus, %s", when) << after << "client" << false;
            QTest::addRow("the user clicks into the other window, %s", when) << after << "click" << true;
        }
        QTest::newRow("a click in the window spoken in, then another client's dialog") << false << "click, then dialog" << false;
        QTest::newRow("a click into the other window, then another client's new dialog")
            << false << "click into, then new dialog" << false;
        QTest::newRow("focus follows the pointer, the user moves it to the other window") << false << "pointer" << true;
    }
    void focusMovedWhileTheKeyIsHeld()
    {
        QFETCH(bool, openAfterRelease);
        QFETCH(QString, move);
        QFETCH(bool, typedThere);
        FakeDictationService::Script script;
        script.held = openAfterRelease;
        script.actions = {{2, Action::Send, FakeDictationService::reply(1, {"one "}), 0},
                          {FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(2, {"ONE "}, true), 0},
                          {FakeDictationService::OnLastFrame, Action::Close, {}, 0}};
        const auto service = startService({script});
        SecondMaster user;
        QVERIFY2(user.ready(), "no second master device");
        XTextWindow spokenIn, other;
        spokenIn.focus();
        struct PointerRootFocus { // side by side, the pointer over the one spoken in
            Display *dpy = XOpenDisplay(nullptr);
            PointerRootFocus(Window right)
            {
                XMoveWindow(dpy, right, 400, 0);
                XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, 10, 10);
                XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
                XSync(dpy, False);
            }
            ~PointerRootFocus() { XCloseDisplay(dpy); }
        };
        std::unique_ptr<PointerRootFocus> pointerRoot;
        if (move == "pointer")
            pointerRoot = std::make_unique<PointerRootFocus>(other.id());
        InstalledX11Output out;
        SbcRecognizer::link().typing().setLimits({std::chrono::seconds(20), 10000});
        // Nor is the connection's open bound (a second), which a TLS handshake in the sanitizer
        // build on a busy machine may take: a failed open would be told, not typed.
        SbcRecognizer::link().setOpenChecks(3000);

        std::unique_ptr<XTextWindow> dialog;
        UsbRecognizeThread thread;
        QSignalSpy toasts(&thread, SIGNAL(ShowTrackCursorSignal(string)));
        StopAtScopeEnd<RecognizeThread> stopped{thread};
        thread.start();
        thread.OnStartUsbRecognizeSlot(4);
        // Before the service's first word, whatever its handshake.
        if (move == "client") {
            other.focus();
        } else if (move == "click") {
            user.pressButton();
            other.focus();
            user.releaseButton();
        } else if (move == "click, then dialog") {
            user.click();
            other.focus();
        } else if (move == "click into, then new dialog") {
            user.pressButton();
            other.focus();
            user.releaseButton();
            dialog = std::make_unique<XTextWindow>(); // takes the focus as it opens
        } else {
            CoreMouse mouse;
            QVERIFY2(mouse.ready(), "no mouse device");
            mouse.moveTo(410, 10);
        }
        for (int i = 0; i < 15; ++i) {
            thread.OnSendUsbAudioDataSlot(4, pcm(640, i));
            QTest::qWait(20);
        }
        thread.OnSendUsbAudioDataSlot(8, {});
        if (openAfterRelease)
            service->releaseHeldConnections();

        QTRY_VERIFY_WITH_TIMEOUT(toasts.count() > 0 || other.text() == "one ONE ", 40000);
        QTRY_VERIFY_WITH_TIMEOUT(service->connectionCount() == 1 && service->connections()[0].lastFrameSeen, 20000);
        out.output.flush(); // every key is through and the utterance judged
        QVERIFY(spokenIn.settle());
        QVERIFY(other.settle());
        QCOMPARE(spokenIn.text(), QString());
        QCOMPARE(other.text(), typedThere ? QStringLiteral("one ONE ") : QString());
        if (dialog) {
            QVERIFY(dialog->settle());
            QCOMPARE(dialog->text(), QString());
        }
        QCOMPARE(toasts.count(), typedThere ? 0 : 1);
        if (!typedThere)
            QCOMPARE(QString::fromStdString(toasts.at(0).at(0).value<std::string>()),
                     QStringLiteral("Some words were not typed: the window or the field changed."));
        QVERIFY2(service->errors().isEmpty(), qPrintable(service->errors().join('\n')));
    }

    // A program that holds the keyboard grabbed itself while it has the focus (a virtual
    // machine's console, a viewer in grab mode, a terminal's secure keyboard) gets the
    // user's keys: when it held the grab at the press, the words are typed there. A grab
    // that begins after the press, or one held then and handed to another client, ends the
    // edit: nothing reaches the other client and the toast says another program holds the
    // keyboard.
    void keyboardGrabOfTheFocusedProgram_data()
    {
        QTest::addColumn<QString>("grab");
        QTest::newRow("held at the press") << "held";
        QTest::newRow("taken after the press") << "after";
        QTest::newRow("held at the press, then another client's") << "handed on";
    }
    void keyboardGrabOfTheFocusedProgram()
    {
        QFETCH(QString, grab);
        FakeDictationService::Script script;
        script.actions = {{FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(1, {"one ONE "}, true), 0},
                          {FakeDictationService::OnLastFrame, Action::Close, {}, 0}};
        const auto service = startService({script});
        XTextWindow console;
        InstalledX11Output out;
        SbcRecognizer::link().typing().setLimits({std::chrono::seconds(20), 10000});
        // The open bound is not what this test is about (see focusMovedWhileTheKeyIsHeld).
        SbcRecognizer::link().setOpenChecks(3000);
        if (grab != "after")
            QVERIFY(console.grabKeyboard());

        UsbRecognizeThread thread;
        QSignalSpy toasts(&thread, SIGNAL(ShowTrackCursorSignal(string)));
        StopAtScopeEnd<RecognizeThread> stopped{thread};
        thread.start();
        thread.OnStartUsbRecognizeSlot(4);
        std::unique_ptr<XKeyboardGrabber> grabber;
        if (grab == "after") {
            QVERIFY(console.grabKeyboard());
        } else if (grab == "handed on") {
            QVERIFY(console.grabKeyboard(false));
            grabber = std::make_unique<XKeyboardGrabber>();
            QVERIFY(grabber->grabbed());
        }
        for (int i = 0; i < 10; ++i) {
            thread.OnSendUsbAudioDataSlot(4, pcm(640, i));
            QTest::qWait(20);
        }
        thread.OnSendUsbAudioDataSlot(8, {});

        const bool typed = grab == "held";
        QTRY_VERIFY_WITH_TIMEOUT(toasts.count() > 0 || console.text() == "one ONE ", 40000);
        out.output.flush(); // every key is through and the utterance judged
        QVERIFY(console.settle());
        QCOMPARE(console.text(), typed ? QStringLiteral("one ONE ") : QString());
        if (grabber)
            QCOMPARE(grabber->keysReceived(), 0);
        QCOMPARE(toasts.count(), typed ? 0 : 1);
        if (!typed)
            QCOMPARE(QString::fromStdString(toasts.at(0).at(0).value<std::string>()),
                     QStringLiteral("Some words were not typed: another program holds the keyboard."));
        QVERIFY2(service->errors().isEmpty(), qPrintable(service->errors().join('\n')));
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
        XTextWindow window;
        InstalledX11Output out;

        UsbRecognizeThread usbThread;
        BleRecognizeThread bleThread;
        RecognizeThread &thread = usb ? static_cast<RecognizeThread &>(usbThread) : bleThread;
        QSignalSpy toasts(&thread, SIGNAL(ShowTrackCursorSignal(string)));
        StopAtScopeEnd<RecognizeThread> stopped{thread};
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
        // An utterance whose connection did not open in time, or a press not taken.
        for (const auto &toast : toasts) {
            const QString said = QString::fromStdString(toast.at(0).value<std::string>());
            QVERIFY2(said == (usb ? QStringLiteral("No voice recognition was detected")
                                  : QStringLiteral("No voice recognition was detected."))
                         || said == QStringLiteral("The key was pressed too soon after the last one; please press it again."),
                     qPrintable(said));
        }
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
