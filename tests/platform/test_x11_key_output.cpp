// The XTest keystroke output against a real Qt window on the test's private X server, on
// the US layout and on a German one.
#include "own_xvfb.h"
#include "mapping_watcher.h"
#include "platform/keystroke.h"
#include "platform/key_output_x11.h"
#include "platform/user_press_watch_x11.h"
#include "platform/x11_connection.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <atomic>
#include <cstring>
#include <iostream>
#include <string>
#include <memory>
#include <thread>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "second_master.h"
#include "x_keyboard_grabber.h"
#include "x_text_window.h"

namespace {

// More distinct characters than any keyboard map has empty keycodes, with repeats.
const char *const kLongCjk =
    "春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。床前明月光，疑是地上霜。举头望明月，低头思故乡。"
    "白日依山尽，黄河入海流。欲穷千里目，更上一层楼。千山鸟飞绝，万径人踪灭。孤舟蓑笠翁，独钓寒江雪。"
    "ＡＢＣ：「你好」！《世界》？";

// A text field that logs every key press and release it receives, by native keycode, the
// modifier keys (those pressed around a character for its level) apart.
class LoggingEdit : public QPlainTextEdit {
public:
    struct Key {
        bool press;
        quint32 keycode;
    };
    QVector<Key> log() const
    {
        QMutexLocker lock(&m_mutex);
        return m_log;
    }
    void clearAll()
    {
        clear();
        QMutexLocker lock(&m_mutex);
        m_log.clear();
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        record(true, e);
        QPlainTextEdit::keyPressEvent(e);
    }
    void keyReleaseEvent(QKeyEvent *e) override
    {
        record(false, e);
        QPlainTextEdit::keyReleaseEvent(e);
    }

private:
    void record(bool press, QKeyEvent *e)
    {
        QMutexLocker lock(&m_mutex);
        switch (e->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
            return;
        default:
            m_log.append(Key{press, e->nativeScanCode()});
        }
    }
    mutable QMutex m_mutex;
    QVector<Key> m_log;
};

// The test's own view of the X server, to hold modifiers and read the keyboard map.
class XProbe {
public:
    XProbe() : m_dpy(XOpenDisplay(nullptr)) {}
    ~XProbe()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }
    Display *dpy() const { return m_dpy; }
    void key(KeySym sym, bool down)
    {
        XTestFakeKeyEvent(m_dpy, XKeysymToKeycode(m_dpy, sym), down, CurrentTime);
        XSync(m_dpy, False);
    }
    bool isDown(KeySym sym)
    {
        char keys[32];
        XQueryKeymap(m_dpy, keys);
        const KeyCode kc = XKeysymToKeycode(m_dpy, sym);
        return keys[kc / 8] & (1 << (kc % 8));
    }
    void lockCaps(bool on)
    {
        XkbLockModifiers(m_dpy, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
        XSync(m_dpy, False);
    }
    bool capsLocked()
    {
        XkbStateRec st;
        XkbGetState(m_dpy, XkbUseCoreKbd, &st);
        return st.locked_mods & LockMask;
    }
    // The keycodes among `keycodes` that hold any keysym.
    QList<int> nonEmpty(const std::vector<int> &keycodes)
    {
        QList<int> out;
        for (int kc : keycodes) {
            int width = 0;
            KeySym *syms = XGetKeyboardMapping(m_dpy, KeyCode(kc), 1, &width);
            for (int c = 0; c < width; ++c)
                if (syms[c] != NoSymbol) {
                    out.append(kc);
                    break;
                }
            XFree(syms);
        }
        return out;
    }

private:
    Display *m_dpy;
};

// A client of a server of the test's own whose window has the focus; its connection
// outlives the server quietly.
struct FocusedClient {
    std::atomic<bool> lost{false};
    Display *dpy;
    explicit FocusedClient(const char *displayName) : dpy(openX11Connection(displayName, &lost))
    {
        if (!dpy)
            return;
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
        XSelectInput(dpy, w, StructureNotifyMask);
        XMapWindow(dpy, w);
        XEvent ev;
        do
            XNextEvent(dpy, &ev);
        while (ev.type != MapNotify);
        XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
        XSync(dpy, False);
    }
    ~FocusedClient() { closeX11Connection(dpy); }
};

// The file descriptors the test program holds open.
QStringList openDescriptors()
{
    return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
}

// Sets the keyboard layout of the test's X server, as another client would.
bool setLayout(const QString &layout)
{
    QProcess p;
    p.start("setxkbmap", {layout});
    // It compiles a keymap, which takes long on a busy machine.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Plain ASCII that the US and the German layout both hold, on other keys and levels.
const char *const kAscii = "The quick brown fox jumps over the lazy dog. 1+1=2 #@ (x) [y] {z} <a|b> \\ 'q' \"Z\" $5 & 7% _-_ ?!";

// The child process's side of losing the X server with a watch alive: on the server of
// $DISPLAY, types a long text into a window of its own under a watch on the user, says
// "typing" once part of it is through, and once told "lost" (the server is gone) lets the
// loss be met (`meetBy`), destroys the output (or exits) and says how long the end took and
// what it left open. With "closed on another thread" only the window's connection is lost
// and closed. Runs in a process of its own, so a hang cannot outlive the test.
constexpr const char *kLoseServerChild = "--lose-server-child";
std::chrono::steady_clock::time_point g_serverLost;
// At the exit, after the installed output has ended.
void sayWhenTheOutputEnded()
{
    std::cout << "ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_serverLost)
                     .count()
              << std::endl;
}
int loseServerChild(const std::string &meetBy)
{
    const QStringList before = openDescriptors();
    std::atomic<bool> windowBroken{false};
    Display *dpy = openX11Connection(nullptr, &windowBroken);
    if (!dpy)
        return 2;
    const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 300, 100, 0, 0, 0);
    XMapWindow(dpy, window);
    XSync(dpy, False);
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    XSync(dpy, False);
    using std::chrono::milliseconds;
    std::string line;
    if (meetBy == "closed on another thread") { // the connection alone, met on one thread
        std::cout << "typing" << std::endl;
        if (!std::getline(std::cin, line) || line != "lost")
            return 5;
        const auto lost = std::chrono::steady_clock::now();
        std::thread([dpy] { XSync(dpy, False); }).join();
        closeX11Connection(dpy);
        std::cout << "ended "
                  << std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - lost).count()
                  << std::endl;
        return 0;
    }

    // The window never answers pings: every round of spare keycodes waits `reuseAfter`. The
    // output's longer waits last far beyond the bound the end is held to. At the program's
    // exit it is the installed output that ends.
    const X11KeyOutput::Timing timing{milliseconds(300), std::chrono::seconds(30), std::chrono::seconds(30)};
    const bool atExit = meetBy == "program exit";
    if (atExit) {
        // Before the install: the exit ends the installed output first. The messages its
        // worker may write meanwhile need Qt's message statics, made (by a first message)
        // before the install so that they outlive it, as a program's logging does.
        std::atexit(sayWhenTheOutputEnded);
        qInfo("the installed output types into the window");
        if (!installX11KeyOutput(timing))
            return 3;
    }
    KeyOutput *out = atExit ? keyOutput() : new X11KeyOutput(nullptr, timing);
    if (out->focusTarget() != window)
        return 3;
    const std::u32string text = QString::fromUtf8(kLongCjk).repeated(10).toStdU32String();
    const auto job = out->submit(window, 0, text, {nullptr, out->watchUser()});
    const auto start = std::chrono::steady_clock::now();
    while (job->typed().empty() && !job->done() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(milliseconds(5));
    if (job->typed().empty() || job->done())
        return 4;
    std::cout << "typing" << std::endl;
    if (!std::getline(std::cin, line) || line != "lost")
        return 5;

    const auto lost = std::chrono::steady_clock::now();
    g_serverLost = lost;
    if (meetBy == "another thread")
        std::thread([out] { out->watchUser(); }).join();
    // Else the typing worker meets it, before its next batch or once the edit has ended.
    if (!job->waitFor(std::chrono::seconds(5)))
        return 6;
    if (atExit) {
        std::cout << "exiting" << std::endl;
        std::exit(0); // as Qt ends the program once its own connection is lost
    }
    delete out;
    const auto ended = std::chrono::steady_clock::now();
    closeX11Connection(dpy);
    std::cout << "ended " << std::chrono::duration_cast<milliseconds>(ended - lost).count() << std::endl;
    for (const QString &fd : openDescriptors())
        if (!before.contains(fd))
            std::cout << "left open " << fd.toStdString() << std::endl;
    return 0;
}

// A child process of the test's own, killed and waited for however the test ends.
class Child {
public:
    Child(const QStringList &args, const QByteArray &display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(display));
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(QCoreApplication::applicationFilePath(), args);
    }
    ~Child()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(20000);
        }
    }
    QProcess &process() { return m_proc; }
    // The next line it writes; empty when none came in time.
    QByteArray readLine(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_proc.canReadLine() && timer.elapsed() < timeoutMs
               && m_proc.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - timer.elapsed())))) {}
        return m_proc.canReadLine() ? m_proc.readLine().trimmed() : QByteArray();
    }

private:
    QProcess m_proc;
};

} // namespace

// A thread that is joined however the test function ends.
struct Joining : std::thread {
    using std::thread::thread;
    ~Joining()
    {
        if (joinable())
            join();
    }
};

class TestX11KeyOutput : public QObject {
    Q_OBJECT
    LoggingEdit *m_edit = nullptr;
    X11KeyOutput *m_out = nullptr;
    XProbe m_x;
    std::vector<int> m_spare;
    QString m_layout = "us";

    bool useLayout(const QString &layout)
    {
        if (layout == m_layout)
            return true;
        // Unknown after a failure: the next call sets it again.
        m_layout = setLayout(layout) ? layout : QString();
        return m_layout == layout;
    }

    // Gives the focus back to the test's text field when a test that took it ends.
    struct FocusBack {
        TestX11KeyOutput *test;
        ~FocusBack()
        {
            XSetInputFocus(test->m_x.dpy(), Window(test->m_edit->winId()), RevertToParent, CurrentTime);
            XSync(test->m_x.dpy(), False);
            QTRY_VERIFY_WITH_TIMEOUT(test->m_edit->isActiveWindow(), 30000);
        }
    };

    // The output with waits far shorter than a busy window in these tests stays busy; the
    // usual one again afterwards.
    struct ShortWaits {
        TestX11KeyOutput *test;
        explicit ShortWaits(TestX11KeyOutput *t) : test(t)
        {
            using std::chrono::milliseconds;
            delete test->m_out;
            test->m_out = new X11KeyOutput(nullptr, {milliseconds(150), milliseconds(300), milliseconds(300),
                                                     std::chrono::seconds(60)});
        }
        ~ShortWaits()
        {
            delete test->m_out;
            test->m_out = new X11KeyOutput;
        }
    };

    // Types "a" into the window, which reads it and answers the ping after it: from then on
    // the output knows it as a window that answers.
    bool answersOnce(XTextWindow &window)
    {
        const auto first = m_out->submit(window.id(), 0, U"a");
        return m_out->focusTarget() == KeyTarget(window.id()) && first->waitFor(std::chrono::seconds(60))
               && first->whole() && window.waitFor([](const QString &t) { return t == "a"; })
               && QTest::qWaitFor([&] { return window.pingsAnswered() >= 1; }, 30000);
    }

    // Types from another thread (as dictation does) while this thread runs the window.
    void typeAndWait(const QString &text)
    {
        Joining t([this, text] { m_out->typeCodePoints(text.toStdU32String()); });
        QTRY_COMPARE_WITH_TIMEOUT(m_edit->toPlainText().size(), text.size(), 60000);
        m_out->flush();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_x.dpy());
        m_out = new X11KeyOutput;
        QVERIFY(m_out->isAvailable());
        m_spare = m_out->spareKeycodes();
        QVERIFY(!m_spare.empty());
        QVERIFY(m_x.nonEmpty(m_spare).isEmpty());
        QVERIFY(QString::fromUtf8(kLongCjk).toStdU32String().size() > 2 * m_spare.size());

        m_edit = new LoggingEdit;
        m_edit->resize(800, 300);
        m_edit->show();
        m_edit->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_edit));
        m_edit->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(m_edit->hasFocus(), 30000);
    }
    void cleanupTestCase()
    {
        delete m_out;
        delete m_edit;
    }
    void init()
    {
        QVERIFY(useLayout("us"));
        m_edit->clearAll();
    }

    void typesExactly_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("modifier");
        const QString mixed = QString::fromUtf8("Héllo 你好，世界。€ 😀");
        const QString cjk = QString::fromUtf8(kLongCjk);
        const QString latin = QString::fromUtf8("Aa aa ÀÉÎõü ß Ωω Жж 1+1=2 #@~ (x) [y] {z} µ°§²");
        const QString ascii = QString::fromUtf8(kAscii);
        for (const char *layout : {"us", "de"}) {
            for (const char *mod : {"none", "shift", "caps lock", "control"}) {
                QTest::addRow("%s, mixed, %s", layout, mod) << layout << mixed << mod;
                QTest::addRow("%s, long CJK, %s", layout, mod) << layout << cjk << mod;
                QTest::addRow("%s, Latin and cases, %s", layout, mod) << layout << latin << mod;
                QTest::addRow("%s, ASCII, %s", layout, mod) << layout << ascii << mod;
            }
        }
    }
    void typesExactly()
    {
        QFETCH(QString, layout);
        QFETCH(QString, text);
        QFETCH(QString, modifier);
        QVERIFY(useLayout(layout));
        const KeySym held = modifier == "shift" ? XK_Shift_L : modifier == "control" ? XK_Control_L : NoSymbol;
        if (held)
            m_x.key(held, true);
        if (modifier == "caps lock")
            m_x.lockCaps(true);

        typeAndWait(text);
        QCOMPARE(m_edit->toPlainText(), text);

        // The user's state is back as it was.
        if (held) {
            QVERIFY(m_x.isDown(held));
            m_x.key(held, false);
        }
        QCOMPARE(m_x.capsLocked(), modifier == "caps lock");
        m_x.lockCaps(false);
    }

    void backspaceAndEnterArePressedOnce_data()
    {
        QTest::addColumn<KeySym>("held");
        QTest::newRow("no modifier") << KeySym(NoSymbol);
        QTest::newRow("control held") << KeySym(XK_Control_L); // not "delete word"
        QTest::newRow("shift held") << KeySym(XK_Shift_L);
    }
    void backspaceAndEnterArePressedOnce()
    {
        QFETCH(KeySym, held);
        typeAndWait("one two");
        if (held)
            m_x.key(held, true);
        QCOMPARE(m_out->pressBackspace(), 2u);
        QTRY_COMPARE_WITH_TIMEOUT(m_edit->toPlainText(), QString("one tw"), 30000);
        QCOMPARE(m_out->pressEnter(), 2u);
        QTRY_COMPARE_WITH_TIMEOUT(m_edit->toPlainText(), QString("one tw\n"), 30000);
        if (held) {
            QVERIFY(m_x.isDown(held));
            m_x.key(held, false);
        }
        QCOMPARE(m_out->typeCodePoints(U"x\r\ny\tz\rw"), 14u); // CR LF is one line break
        QTRY_COMPARE_WITH_TIMEOUT(m_edit->toPlainText(), QString("one tw\nx\ny\tz\nw"), 30000);
        QCOMPARE(m_out->typeCodePoints(std::u32string(U"\x01\x7f") + char32_t(0xD800)), 0u);
    }

    // What the layout holds is typed on its own keys: no client on the desktop is told of a
    // keyboard-mapping change. Characters it lacks share one change per batch of spare
    // keycodes, and one to empty them again.
    void mappingChanges_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("most");
        QTest::newRow("ASCII, us") << "us" << QString::fromUtf8(kAscii) << 0;
        QTest::newRow("ASCII, de") << "de" << QString::fromUtf8(kAscii) << 0;
        QTest::newRow("umlauts and sharp s, de") << "de" << QString::fromUtf8("Grüße aus Köln, Äpfel & Öl") << 0;
        // 110 characters, 88 distinct: batches of spare keycodes, and the change that
        // empties them.
        QTest::newRow("CJK, us") << "us" << QString::fromUtf8(kLongCjk) << 15;
    }
    void mappingChanges()
    {
        QFETCH(QString, layout);
        QFETCH(QString, text);
        QFETCH(int, most);
        QVERIFY(useLayout(layout));
        MappingWatcher watcher;
        QVERIFY(watcher.ok());
        m_out->restoreSpareKeycodes();
        watcher.take();
        typeAndWait(text);
        QCOMPARE(m_edit->toPlainText(), text);
        m_out->restoreSpareKeycodes();
        const int changes = watcher.take();
        QVERIFY2(changes <= most, qPrintable(QString("%1 mapping changes").arg(changes)));
    }

    // A layout change made by another client while the keys go out is picked up: the
    // text stays exact.
    void layoutChangedWhileTyping()
    {
        const QString text = QString::fromUtf8("Quick {brown} fox @ 1+1=2; <y|z> ").repeated(150);
        QCOMPARE(m_out->typeCodePoints(text.toStdU32String()), 2u * unsigned(text.size()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_edit->toPlainText().isEmpty(), 30000);
        QVERIFY(useLayout("de"));
        QTRY_COMPARE_WITH_TIMEOUT(m_edit->toPlainText().size(), text.size(), 60000);
        QCOMPARE(m_edit->toPlainText(), text);
    }

    // Keys queued for one window never reach another: once the focus has moved, the rest
    // is dropped, and the edit reports exactly what arrived.
    void keysOnlyForTheWindowTheyWereQueuedFor()
    {
        const QString text = QString::fromUtf8(kLongCjk).repeated(5);
        LoggingEdit other;
        other.resize(400, 200);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        auto focus = [this](QWidget *w) {
            XSetInputFocus(m_x.dpy(), Window(w->winId()), RevertToParent, CurrentTime);
            XSync(m_x.dpy(), False);
            QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), 30000);
        };
        focus(m_edit);

        QCOMPARE(m_out->typeCodePoints(text.toStdU32String()), 2u * unsigned(text.toStdU32String().size()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_edit->toPlainText().isEmpty(), 30000);
        focus(&other);
        std::atomic<bool> flushed{false};
        {
            Joining t([&] {
                m_out->flush();
                flushed = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(flushed, 60000);
        }
        QCOMPARE(other.toPlainText(), QString());
        QVERIFY(m_edit->toPlainText().size() < text.size());
        QVERIFY(text.startsWith(m_edit->toPlainText()));

        // The same with a correction: its Backspaces never reach the other window either.
        focus(m_edit);
        m_edit->clearAll();
        const auto job = m_out->submit(m_out->focusTarget(), 0, text.toStdU32String());
        QTRY_VERIFY_WITH_TIMEOUT(!m_edit->toPlainText().isEmpty(), 30000);
        const auto correction = m_out->submit(job->target(), 40, U"改正");
        focus(&other);
        QTRY_VERIFY_WITH_TIMEOUT(correction->done(), 60000);
        QVERIFY(job->done());
        QCOMPARE(other.toPlainText(), QString());
        QCOMPARE(QString::fromStdU32String(job->typed()), m_edit->toPlainText());
        QCOMPARE(correction->erased(), size_t(0));
        QCOMPARE(correction->typed(), std::u32string());
        focus(m_edit);
    }

    // While another client holds the keyboard grabbed, keys would reach it whatever the
    // focus: the edit ends before its first key that would, and what reached the window is
    // what the edit reports.
    void keyboardGrabbedByAnotherClientGetsNothing_data()
    {
        QTest::addColumn<bool>("midway");
        QTest::newRow("grabbed before the keys") << false;
        QTest::newRow("grabbed in the middle of a long text") << true;
    }
    void keyboardGrabbedByAnotherClientGetsNothing()
    {
        QFETCH(bool, midway);
        const FocusBack focusBack{this};
        // Spare keycodes for a window that does not answer pings are slow to come free:
        // the grab comes while most of the text is still to be typed.
        const std::u32string text = QString::fromUtf8(kLongCjk).repeated(6).left(640).toStdU32String();
        XTextWindow window;
        const KeyTarget target = m_out->focusTarget();
        QCOMPARE(target, KeyTarget(window.id()));
        std::unique_ptr<XKeyboardGrabber> grabber;
        if (!midway)
            grabber = std::make_unique<XKeyboardGrabber>();
        const auto job = m_out->submit(target, 0, text);
        if (midway) {
            QVERIFY(window.waitFor([](const QString &t) { return !t.isEmpty(); }));
            grabber = std::make_unique<XKeyboardGrabber>();
        }
        QVERIFY(grabber->grabbed());
        QVERIFY(job->waitFor(std::chrono::seconds(60)));
        QVERIFY(window.settle());
        QCOMPARE(grabber->keysReceived(), 0);
        QVERIFY(!job->whole());
        QCOMPARE(window.text(), QString::fromStdU32String(job->typed()));
        QCOMPARE(text.substr(0, job->typed().size()), job->typed());
        QCOMPARE(job->typed().empty(), !midway);
    }

    // With the focus on a root window (where it falls when the focused window closes), keys
    // would go to whatever window the pointer is over; with the focus following the pointer
    // over no window, or on None, nowhere: none is a window to type into, and an edit for it
    // types nothing. Following the pointer over a window, the keys go to that window.
    void noTargetWithoutAClientWindowFocused_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("overWindow"); // the pointer is over another window
        QTest::newRow("its window closed, pointer over another window") << "closed" << true;
        QTest::newRow("its window closed, pointer over no window") << "closed" << false;
        QTest::newRow("PointerRoot, pointer over no window") << "pointer root" << false;
        QTest::newRow("None") << "none" << true;
        QTest::newRow("PointerRoot, pointer over a window: the target") << "pointer root" << true;
    }
    void noTargetWithoutAClientWindowFocused()
    {
        QFETCH(QString, focus);
        QFETCH(bool, overWindow);
        const FocusBack focusBack{this};
        XTextWindow other;
        auto spoken = std::make_unique<XTextWindow>(); // over the other one, and focused
        QCOMPARE(m_out->focusTarget(), KeyTarget(spoken->id()));
        Display *dpy = m_x.dpy();
        if (focus == "closed") {
            spoken.reset(); // the focus reverts to its parent, the root window
        } else {
            spoken.reset();
            XSetInputFocus(dpy, focus == "none" ? None : PointerRoot, RevertToNone, CurrentTime);
        }
        const Window root = DefaultRootWindow(dpy);
        if (overWindow)
            XWarpPointer(dpy, None, root, 0, 0, 0, 0, 10, 10);
        else
            XWarpPointer(dpy, None, root, 0, 0, 0, 0, DisplayWidth(dpy, 0) - 2, DisplayHeight(dpy, 0) - 2);
        XSync(dpy, False);
        Window rootReturn = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(dpy, root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
        QCOMPARE(child, overWindow ? other.id() : Window(None));

        const KeyTarget target = m_out->focusTarget();
        const bool follows = focus == "pointer root" && overWindow;
        QCOMPARE(target, follows ? KeyTarget(other.id()) : KeyTarget(0));
        const auto job = m_out->submit(target, 0, U"one ONE ");
        QVERIFY(job->waitFor(std::chrono::seconds(60)));
        QCOMPARE(job->whole(), follows);
        QVERIFY(other.settle());
        QCOMPARE(other.text(), follows ? QString("one ONE ") : QString());
    }

    // Another client switches the keyboard's group back and forth while a long text types:
    // each batch's keys are looked up in the group in effect, so the text is exact (or ends
    // where an edit was ended), never typed in the other group's letters.
    void groupSwitchedWhileTyping()
    {
        QVERIFY(useLayout("us,ru"));
        const FocusBack focusBack{this};
        XProbe switcher;
        struct GroupBack {
            Display *dpy;
            ~GroupBack()
            {
                XkbLockGroup(dpy, XkbUseCoreKbd, 0);
                XSync(dpy, False);
            }
        } groupBack{switcher.dpy()};
        // Latin words and characters on spare keycodes, which a window that does not answer
        // pings frees only after a while: the switches come between the batches.
        const QString cjk = QString::fromUtf8(kLongCjk);
        QString mixed;
        for (int i = 0; mixed.size() < 900; ++i)
            mixed += QString("The quick brown fox %1 jumps over the lazy dog. ").arg(cjk.mid(i % cjk.size(), 1));
        const std::u32string text = mixed.left(900).toStdU32String();
        XTextWindow window;
        const auto job = m_out->submit(m_out->focusTarget(), 0, text);
        int switches = 0;
        for (int k = 1; k <= 100; ++k) {
            // Spread over the text: the next switch once the window has 9 more characters.
            if (!window.waitFor([k](const QString &t) { return t.size() >= 9 * k; }, 20000))
                break;
            XkbLockGroup(switcher.dpy(), XkbUseCoreKbd, unsigned(k % 2));
            XSync(switcher.dpy(), False);
            ++switches;
        }
        QVERIFY(job->waitFor(std::chrono::seconds(60)));
        QVERIFY(window.settle());
        QCOMPARE(window.text(), QString::fromStdU32String(job->typed()));
        QCOMPARE(text.substr(0, job->typed().size()), job->typed());
        QVERIFY2(job->whole() || switches > 0, "the text ended before any switch");
    }

    // The keyboard's accessibility filters meet our keys as they meet the user's: with bounce
    // keys a press of the key released last is dropped for a while (doubled letters, runs of
    // Backspace), with sticky keys a modifier key pressed together with another turns the
    // filter off, with slow keys no key goes through unless held. The text is exact and the
    // user's filters stay as they were, or nothing is typed and the edit says so.
    void accessibilityFiltersKeepTheTextExact_data()
    {
        QTest::addColumn<unsigned>("control");
        QTest::addColumn<bool>("typed");
        QTest::newRow("bounce keys") << unsigned(XkbBounceKeysMask) << true;
        QTest::newRow("sticky keys, off when two keys are pressed") << unsigned(XkbStickyKeysMask) << true;
        QTest::newRow("slow keys: nothing") << unsigned(XkbSlowKeysMask) << false;
    }
    void accessibilityFiltersKeepTheTextExact()
    {
        QFETCH(unsigned, control);
        QFETCH(bool, typed);
        const FocusBack focusBack{this};
        XProbe settings;
        struct Controls {
            Display *dpy;
            XkbDescPtr desc = XkbGetMap(dpy, 0, XkbUseCoreKbd);
            unsigned before = 0;
            unsigned enabled()
            {
                XkbGetControls(dpy, XkbAllControlsMask, desc);
                return desc->ctrls->enabled_ctrls;
            }
            void set(unsigned enable)
            {
                desc->ctrls->enabled_ctrls = enable;
                desc->ctrls->slow_keys_delay = 300;
                desc->ctrls->debounce_delay = 300;
                desc->ctrls->ax_options |= XkbAX_TwoKeysMask;
                XkbSetControls(dpy, XkbControlsEnabledMask | XkbSlowKeysMask | XkbBounceKeysMask | XkbAccessXKeysMask, desc);
                XSync(dpy, False);
            }
            ~Controls()
            {
                set(before);
                XkbFreeKeyboard(desc, 0, True);
            }
        } controls{settings.dpy()};
        controls.before = controls.enabled();
        controls.set(controls.before | control);

        XTextWindow window;
        const std::u32string text = U"Hello all good coffee, 30 balloons.  AABB bookkeeper  zzz 谢谢你你好 ";
        const auto first = m_out->submit(m_out->focusTarget(), 0, text);
        // A correction: its Backspaces come one after another.
        const auto second = m_out->submit(first->target(), 12, U"Mississippi!!", {first, {}});
        QVERIFY(second->waitFor(std::chrono::seconds(60)));
        QVERIFY(window.settle());
        const std::u32string expected = text.substr(0, text.size() - 12) + U"Mississippi!!";
        QCOMPARE(controls.enabled(), controls.before | control);
        if (typed) {
            QCOMPARE(window.text(), QString::fromStdU32String(expected));
            QVERIFY(first->whole() && second->whole());
        } else {
            QCOMPARE(window.text(), QString());
            QVERIFY(!first->whole());
            QCOMPARE(first->typed(), std::u32string());
        }
    }

    // Another program's hotkey on a plain key of the text (a passive grab, core or XInput 2):
    // that key would go to the program, not into the window. The edit ends before it, and
    // what reached the window is what the edit reports.
    void passiveGrabOnAKeyOfTheText_data()
    {
        QTest::addColumn<bool>("xi2");
        QTest::newRow("core grab, any modifiers") << false;
        QTest::newRow("XInput 2 grab") << true;
    }
    void passiveGrabOnAKeyOfTheText()
    {
        QFETCH(bool, xi2);
        const FocusBack focusBack{this};
        XProbe hotkeys;
        Display *dpy = hotkeys.dpy();
        const Window root = DefaultRootWindow(dpy);
        const KeyCode o = XKeysymToKeycode(dpy, XK_o);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_KeyPress);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XIGrabModifiers none{0, 0};
        if (xi2)
            QCOMPARE(XIGrabKeycode(dpy, XIAllMasterDevices, o, root, XIGrabModeAsync, XIGrabModeAsync, False, &mask, 1, &none), 0);
        else
            XGrabKey(dpy, o, AnyModifier, root, False, GrabModeAsync, GrabModeAsync);
        XSync(dpy, False);
        struct Ungrab {
            Display *dpy;
            Window root;
            KeyCode o;
            bool xi2;
            ~Ungrab()
            {
                XIGrabModifiers none{0, 0};
                if (xi2)
                    XIUngrabKeycode(dpy, XIAllMasterDevices, o, root, 1, &none);
                else
                    XUngrabKey(dpy, o, AnyModifier, root);
                XSync(dpy, False);
            }
        } ungrab{dpy, root, o, xi2};

        XTextWindow window;
        const std::u32string text = U"Hello world, hello everyone";
        const auto job = m_out->submit(m_out->focusTarget(), 0, text);
        QVERIFY(job->waitFor(std::chrono::seconds(60)));
        QVERIFY(window.settle());
        XSync(dpy, False);
        int stolen = 0;
        XEvent ev;
        while (XCheckMaskEvent(dpy, KeyPressMask, &ev))
            ++stolen;
        while (XPending(dpy)) {
            XNextEvent(dpy, &ev);
            if (ev.type == GenericEvent)
                ++stolen;
        }
        QCOMPARE(stolen, 0);
        QVERIFY(!job->whole());
        QCOMPARE(job->typed(), std::u32string(U"Hell"));
        QCOMPARE(window.text(), QString("Hell"));
    }

    // A group set by another program for more than a switch: held with a group-shift key,
    // or latched for the next key. Our keys meet the group in effect and come out exact.
    void heldOrLatchedGroupKeepsTheTextExact_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("held with a group-shift key") << true;
        QTest::newRow("latched") << false;
    }
    void heldOrLatchedGroupKeepsTheTextExact()
    {
        QFETCH(bool, held);
        const FocusBack focusBack{this};
        m_layout.clear(); // the next test sets its layout afresh (and its options)
        QProcess setxkbmap;
        setxkbmap.start("setxkbmap", {"-option", "", "-option", "grp:switch", "-layout", "us,ru"});
        QVERIFY(setxkbmap.waitForFinished(20000) && setxkbmap.exitCode() == 0);
        struct Reset {
            ~Reset()
            {
                QProcess p;
                p.start("setxkbmap", {"-option", "", "-layout", "us"});
                p.waitForFinished(20000);
            }
        } reset;
        XProbe other;
        const KeyCode groupShift = XKeysymToKeycode(other.dpy(), XK_Mode_switch);
        QVERIFY(groupShift);
        struct Release {
            Display *dpy;
            KeyCode key;
            ~Release()
            {
                if (key)
                    XTestFakeKeyEvent(dpy, key, False, CurrentTime);
                XkbLatchGroup(dpy, XkbUseCoreKbd, 0);
                XSync(dpy, False);
            }
        } release{other.dpy(), held ? groupShift : KeyCode(0)};
        if (held)
            XTestFakeKeyEvent(other.dpy(), groupShift, True, CurrentTime);
        else
            XkbLatchGroup(other.dpy(), XkbUseCoreKbd, 1);
        XSync(other.dpy(), False);
        XkbStateRec state{};
        XkbGetState(other.dpy(), XkbUseCoreKbd, &state);
        QCOMPARE(int(state.group), 1);

        XTextWindow window;
        const std::u32string text = U"The quick brown fox, 1+1=2 [x] ";
        const auto job = m_out->submit(m_out->focusTarget(), 0, text);
        QVERIFY(job->waitFor(std::chrono::seconds(60)));
        QVERIFY(window.settle());
        QCOMPARE(window.text(), QString::fromStdU32String(text));
        QVERIFY(job->whole());
    }

    // A cancelled edit stops; what it typed is what it reports.
    void cancelledEditStops()
    {
        const QString text = QString::fromUtf8(kLongCjk).repeated(5);
        const auto job = m_out->submit(m_out->focusTarget(), 0, text.toStdU32String());
        QTRY_VERIFY_WITH_TIMEOUT(!m_edit->toPlainText().isEmpty(), 30000);
        job->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(job->done(), 30000);
        QVERIFY(job->typed().size() < size_t(text.size()));
        QTRY_COMPARE_WITH_TIMEOUT(m_edit->toPlainText(), QString::fromStdU32String(job->typed()), 30000);
        // Queued behind it and cancelled before its keys began: done at once, nothing typed.
        const auto first = m_out->submit(m_out->focusTarget(), 0, text.toStdU32String());
        const auto second = m_out->submit(m_out->focusTarget(), 0, U"never");
        second->cancel();
        QVERIFY(second->done());
        first->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(first->done(), 30000);
        m_out->flush();
        QVERIFY(!m_edit->toPlainText().contains("never"));
    }

    // Edits queued behind one another for one window go out together, each told of its own
    // keys: text queued a character at a time arrives as the whole text would, with as few
    // mapping changes; an edit cancelled among them loses only its own keys.
    void editsQueuedTogetherShareBatches()
    {
        const std::u32string text = QString::fromUtf8(kLongCjk).toStdU32String();
        const size_t dropped = 50;
        MappingWatcher watcher;
        QVERIFY(watcher.ok());
        m_out->restoreSpareKeycodes();
        watcher.take();
        const KeyTarget target = m_out->focusTarget();
        std::vector<std::shared_ptr<KeyJob>> jobs;
        for (char32_t c : text)
            jobs.push_back(m_out->submit(target, 0, std::u32string(1, c)));
        jobs[dropped]->cancel();
        // The window's thread keeps handling its events (and answering pings) meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(jobs.begin(), jobs.end(), [](const auto &job) { return job->done(); }), 60000);
        std::u32string expected = text;
        expected.erase(dropped, 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_edit->toPlainText(), QString::fromStdU32String(expected), 30000);
        for (size_t i = 0; i < jobs.size(); ++i)
            QCOMPARE(jobs[i]->typed(), i == dropped ? std::u32string() : text.substr(i, 1));
        m_out->restoreSpareKeycodes();
        const int changes = watcher.take();
        QVERIFY2(changes <= 15, qPrintable(QString("%1 mapping changes").arg(changes)));
    }

    void freeFunctionsUseTheInstalledOutput()
    {
        KeyOutput *previous = keyOutput();
        setKeyOutput(m_out);
        {
            Joining t([] {
                typeUtf8Text("ok 好");
                pressBackspace();
                typeUnicodeChar(L'的');
            });
            QTRY_COMPARE_WITH_TIMEOUT(m_edit->toPlainText(), QString::fromUtf8("ok 的"), 30000);
        }
        setKeyOutput(previous);
    }

    void twoThreadsLoseAndSplitNothing()
    {
        // Disjoint alphabets, so each thread's text can be picked out of the result.
        const QString a = QString::fromUtf8("一二三四五六七八九十百千万亿");
        const QString b = QString::fromUtf8("abcdefghijklmnopqrstuvwxyz");
        const int rounds = 20;
        std::atomic<bool> go{false};
        auto typist = [&](const QString &alphabet) {
            while (!go) {}
            for (int r = 0; r < rounds; ++r)
                for (int i = 0; i < alphabet.size(); i += 3)
                    m_out->typeCodePoints(alphabet.mid(i, 3).toStdU32String());
        };
        const int total = rounds * (a.size() + b.size());
        {
            Joining ta(typist, a), tb(typist, b);
            go = true;
            QTRY_COMPARE_WITH_TIMEOUT(m_edit->toPlainText().size(), total, 120000);
        }

        QString fromA, fromB;
        for (QChar c : m_edit->toPlainText())
            (a.contains(c) ? fromA : fromB).append(c);
        QCOMPARE(fromA, a.repeated(rounds));
        QCOMPARE(fromB, b.repeated(rounds));

        // Every press is followed directly by the release of the same key (modifier keys
        // of a level around them aside).
        const auto log = m_edit->log();
        QCOMPARE(log.size(), 2 * total);
        for (int i = 0; i < log.size(); i += 2) {
            QVERIFY2(log[i].press && !log[i + 1].press && log[i].keycode == log[i + 1].keycode,
                     qPrintable(QString("key event %1 split").arg(i)));
        }
    }

    // A character that no keycode is left for (another client took every spare one) ends
    // its edit there, and the edit chained behind it does not go out, though both are
    // typed in one run of keys.
    void lostKeyEndsItsChain()
    {
        m_out->restoreSpareKeycodes();
        auto mapSpare = [this](KeySym sym) {
            for (int kc : m_spare) {
                KeySym syms[1] = {sym};
                XChangeKeyboardMapping(m_x.dpy(), kc, 1, syms, 1);
            }
            XSync(m_x.dpy(), False);
        };
        mapSpare(XK_F13);
        struct GiveBack {
            std::function<void()> call;
            ~GiveBack() { call(); }
        } giveBack{[&] {
            mapSpare(NoSymbol);
            XSetInputFocus(m_x.dpy(), Window(m_edit->winId()), RevertToParent, CurrentTime);
            XSync(m_x.dpy(), False);
        }};
        {
            XTextWindow window;
            const KeyTarget target = m_out->focusTarget();
            QCOMPARE(target, KeyTarget(window.id()));
            // Queued while a long edit is typed, the two go out in one run.
            const std::u32string ahead(300, U'a');
            m_out->submit(target, 0, ahead);
            const auto first = m_out->submit(target, 0, U"ab中cd");
            const auto second = m_out->submit(target, 0, U"XY", {first, nullptr});
            QVERIFY(second->waitFor(std::chrono::seconds(60)));
            QVERIFY(window.settle());
            QCOMPARE(window.text(), QString(300, 'a') + "ab");
            QCOMPARE(first->typed(), std::u32string(U"ab"));
            QVERIFY(!first->whole());
            QCOMPARE(second->typed(), std::u32string());
        }
        giveBack.call();
        giveBack.call = [] {};
        m_out->restoreSpareKeycodes();
        QCOMPARE(m_out->spareKeycodes().size(), m_spare.size());
        QTRY_VERIFY_WITH_TIMEOUT(m_edit->isActiveWindow(), 30000);
    }

    void clientWithoutPingsReceivesExactly()
    {
        const QString text = QString::fromUtf8(kLongCjk) + QString::fromUtf8(" Héllo 😀");
        const FocusBack focusBack{this}; // after the receiver is gone, even on a failure
        XTextWindow receiver;
        QCOMPARE(m_out->typeCodePoints(text.toStdU32String()), 2u * unsigned(text.toStdU32String().size()));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.text(), text, 60000);
    }

    // A window that has answered pings and then stops reading its events (a busy program)
    // looks its keys up in whatever keyboard map it holds once it reads them: the keycodes
    // they are on keep their characters until it has read them, even past the idle
    // emptying. An edit that needs more keycodes than are left ends there (not whole: the
    // user is told). What the window reads in the end is exactly what the output says it
    // typed, and its keycodes are emptied once it has read them.
    void busyWindowReadsItsKeysExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("whole");
        QTest::newRow("more characters than spare keycodes") << QString::fromUtf8(kLongCjk) << false;
        QTest::newRow("idle while the window is busy") << QString::fromUtf8("空闲时不清空") << true;
    }
    void busyWindowReadsItsKeysExactly()
    {
        QFETCH(QString, text);
        QFETCH(bool, whole);
        const ShortWaits shortWaits{this};
        const FocusBack focusBack{this};
        XTextWindow receiver(XTextWindow::Pings::Answered);
        QVERIFY(answersOnce(receiver));

        QVERIFY(receiver.hold(true));
        const auto job = m_out->submit(receiver.id(), 0, text.toStdU32String());
        QVERIFY(job->waitFor(std::chrono::seconds(120)));
        if (whole)
            QTest::qWait(4 * 300); // the idle emptying would have come by now
        QVERIFY(receiver.hold(false));
        QVERIFY(receiver.settle());
        QCOMPARE(receiver.text(), "a" + QString::fromStdU32String(job->typed()));
        QCOMPARE(job->whole(), whole);
        QTRY_COMPARE_WITH_TIMEOUT(m_x.nonEmpty(m_spare), QList<int>(), 30000);
    }

    // Another window gets the other spare keycodes while a busy one keeps those of its unread
    // keys, and all of them once the busy window is closed.
    void anotherWindowTypesWhileOneIsBusy_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("the busy window reads on later") << false;
        QTest::newRow("the busy window is closed") << true;
    }
    void anotherWindowTypesWhileOneIsBusy()
    {
        QFETCH(bool, closed);
        const ShortWaits shortWaits{this};
        const FocusBack focusBack{this};
        auto busy = std::make_unique<XTextWindow>(XTextWindow::Pings::Answered);
        QVERIFY(answersOnce(*busy));
        QVERIFY(busy->hold(true));
        // Closed, it holds every spare keycode; else a few.
        const QString busyText = QString::fromUtf8(closed ? kLongCjk : "忙碌");
        const auto held = m_out->submit(busy->id(), 0, busyText.toStdU32String());
        QVERIFY(held->waitFor(std::chrono::seconds(120)));
        if (closed)
            busy.reset();

        XTextWindow other; // takes the focus
        const QString text = QString::fromUtf8(kLongCjk);
        const auto job = m_out->submit(other.id(), 0, text.toStdU32String());
        QVERIFY(job->waitFor(std::chrono::seconds(120)));
        QVERIFY(other.settle());
        QCOMPARE(other.text(), text);
        QVERIFY(job->whole());
        if (busy) {
            QVERIFY(busy->hold(false));
            QVERIFY(busy->settle());
            QCOMPARE(busy->text(), "a" + busyText);
            QVERIFY(held->whole());
        }
    }

    void spareKeycodesAreEmptiedAfterwards()
    {
        typeAndWait(QString::fromUtf8(kLongCjk));
        QVERIFY(!m_x.nonEmpty(m_spare).isEmpty());
        m_out->restoreSpareKeycodes();
        QCOMPARE(m_x.nonEmpty(m_spare), QList<int>());
        QCOMPARE(m_out->spareKeycodes().size(), m_spare.size());
    }

    // A keycode that another client takes (a layout change, another tool) is left to it,
    // and joins the pool again once it is empty.
    void keycodesTakenByAnotherClientAreLeftAlone()
    {
        m_out->restoreSpareKeycodes();
        const int taken = m_spare.back();
        KeySym theirs[2] = {XK_F13, XK_F13};
        XChangeKeyboardMapping(m_x.dpy(), taken, 2, theirs, 1);
        XSync(m_x.dpy(), False);

        typeAndWait(QString::fromUtf8(kLongCjk));
        QCOMPARE(m_x.nonEmpty({taken}), QList<int>{taken});
        int width = 0;
        KeySym *now = XGetKeyboardMapping(m_x.dpy(), KeyCode(taken), 1, &width);
        QCOMPARE(now[0], KeySym(XK_F13));
        XFree(now);
        QCOMPARE(m_out->spareKeycodes().size(), m_spare.size() - 1);

        KeySym none = NoSymbol;
        XChangeKeyboardMapping(m_x.dpy(), taken, 1, &none, 1);
        XSync(m_x.dpy(), False);
        m_out->restoreSpareKeycodes();
        QCOMPARE(m_out->spareKeycodes().size(), m_spare.size());
    }

    void spareKeycodesAreEmptiedOnDestructionAndWhenIdle()
    {
        typeAndWait(QString::fromUtf8("退出时恢复"));
        QVERIFY(!m_x.nonEmpty(m_spare).isEmpty());
        delete m_out;
        QCOMPARE(m_x.nonEmpty(m_spare), QList<int>());

        using std::chrono::milliseconds;
        m_out = new X11KeyOutput(nullptr, {milliseconds(100), milliseconds(300), milliseconds(300)});
        m_edit->clearAll();
        typeAndWait(QString::fromUtf8("闲置后恢复"));
        QTRY_COMPARE_WITH_TIMEOUT(m_x.nonEmpty(m_spare), QList<int>(), 10000);
        delete m_out;
        m_out = new X11KeyOutput;
    }

    // The window's own thread can type into it: it is not held up while the keys go out,
    // so it can handle them (and answer for them) as they arrive.
    void typingFromTheWindowsOwnThread()
    {
        const QString text = QString::fromUtf8(kLongCjk);
        QCOMPARE(m_out->typeCodePoints(text.toStdU32String()), 2u * unsigned(text.toStdU32String().size()));
        QTRY_COMPARE_WITH_TIMEOUT(m_edit->toPlainText(), text, 60000);
    }

    void withoutDisplayOrXtestNothingIsTyped()
    {
        X11KeyOutput none(":65001");
        QVERIFY(!none.isAvailable());
        QCOMPARE(none.typeCodePoints(U"abc"), 0u);
        QCOMPARE(none.pressEnter(), 0u);

        OwnXvfb noXtest({"-extension", "XTEST"});
        QVERIFY(!noXtest.display().isEmpty());
        X11KeyOutput withoutXtest(noXtest.display().constData());
        QVERIFY(!withoutXtest.isAvailable());
        QCOMPARE(withoutXtest.typeUnicodeChar(U'x'), 0u);

        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        QVERIFY(!installX11KeyOutput());
        qputenv("DISPLAY", display);
        QCOMPARE(keyOutput(), nullptr);
    }

    // Whichever connection meets the loss first, on whichever thread: typing stops, and
    // destroying the output closes every connection it opened.
    void lostServerEndsTypingNotTheProgram_data()
    {
        QTest::addColumn<QString>("noticedBy");
        QTest::newRow("typing") << "typing";
        QTest::newRow("focus query") << "focus query";
        QTest::newRow("focus query on another thread") << "focus query on another thread";
    }
    void lostServerEndsTypingNotTheProgram()
    {
        QFETCH(QString, noticedBy);
        OwnXvfb server;
        QVERIFY(!server.display().isEmpty());
        const QStringList before = openDescriptors();
        {
            FocusedClient client(server.display().constData());
            QVERIFY(client.dpy);
            X11KeyOutput out(server.display().constData());
            QVERIFY(out.isAvailable());
            QCOMPARE(out.typeCodePoints(U"好"), 2u);
            out.flush();
            server.kill();
            if (noticedBy == "typing") {
                out.typeCodePoints(U"好的"); // may be queued before the loss is noticed
                out.flush();
            } else if (noticedBy == "focus query") {
                QCOMPARE(out.focusTarget(), KeyTarget(0));
            } else {
                KeyTarget seen = 1;
                std::thread([&] { seen = out.focusTarget(); }).join();
                QCOMPARE(seen, KeyTarget(0));
            }
            QVERIFY(!out.isAvailable());
            QCOMPARE(out.typeCodePoints(U"好的"), 0u);
        }
        const QStringList after = openDescriptors();
        for (const QString &fd : after)
            QVERIFY2(before.contains(fd), qPrintable("left open: descriptor " + fd));
    }

    // The X server goes (a logout) while an utterance types under a watch on the user: the
    // output ends within a second, whichever thread met the loss on the watch's connection,
    // also when the program's exit destroys the installed output; and any of our connections
    // closes without waiting on another thread that met its loss. The child says how long
    // the end took: its exit as a whole also runs the sanitizer's leak check. Alone it ends
    // within a second; the bound leaves room for a loaded machine and the sanitizer, and
    // stays well below the output's own waits (30 s in the child), so an end within it came
    // from the loss, not from a wait running out.
    void lostServerEndsTheOutputWithinASecond_data()
    {
        QTest::addColumn<QString>("meetBy");
        QTest::newRow("typing worker") << "typing worker";
        QTest::newRow("a watch begun on another thread") << "another thread";
        QTest::newRow("program exit, the typing worker met it") << "program exit";
        QTest::newRow("a connection met on one thread, closed on another") << "closed on another thread";
    }
    void lostServerEndsTheOutputWithinASecond()
    {
        QFETCH(QString, meetBy);
        OwnXvfb server;
        QVERIFY(!server.display().isEmpty());
        Child child({kLoseServerChild, meetBy}, server.display());
        QCOMPARE(child.readLine(60000), QByteArray("typing"));
        server.kill();
        child.process().write("lost\n");
        QVERIFY2(child.process().waitForFinished(60000), "the child did not end after the X server was lost");
        QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process().exitCode(), 0);
        QByteArray ended = child.readLine(0);
        if (meetBy == "program exit") {
            QCOMPARE(ended, QByteArray("exiting"));
            ended = child.readLine(0);
        }
        if (!ended.startsWith("ended "))
            QFAIL(ended.constData());
        const int ms = ended.mid(6).toInt();
        qInfo("the output ended %d ms after the loss", ms);
        QVERIFY2(ms < 10000, qPrintable(QString("%1 ms").arg(ms)));
        const QByteArray rest = child.process().readAll();
        QVERIFY2(rest.isEmpty(), rest.constData());
    }

    // The program's own XTest keys are not the user's, on a watch whose connection has made no
    // request before (so the server has chosen no client pointer for it); another XTest
    // typist's core keys are not either, while presses of another device are.
    void ownKeysAreNotTheUsersOnAFreshConnection_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("acted");
        QTest::newRow("our own keys") << "own keys" << false;
        QTest::newRow("core XTest click of another client") << "core XTest click" << false;
        QTest::newRow("key of another device") << "device key" << true;
        QTest::newRow("button of another device") << "device button" << true;
    }
    void ownKeysAreNotTheUsersOnAFreshConnection()
    {
        QFETCH(QString, press);
        QFETCH(bool, acted);
        SecondMaster user;
        QVERIFY2(user.ready(), "no second master device");
        X11UserPressWatch presses(nullptr);
        QVERIFY(presses.isAvailable());
        const auto watch = presses.begin();
        if (press == "own keys")
            typeAndWait(QString::fromUtf8("own keys 好"));
        else if (press == "core XTest click")
            user.coreXTestClick();
        else if (press == "device key")
            user.pressShift();
        else
            user.click();
        QVERIFY(presses.check());
        QCOMPARE(watch->acted(), acted);
    }

    void installerInstallsOnce()
    {
        m_out->restoreSpareKeycodes(); // leave the installed output keycodes of its own
        QVERIFY(installX11KeyOutput());
        KeyOutput *installed = keyOutput();
        QVERIFY(installed);
        QVERIFY(installX11KeyOutput());
        QCOMPARE(keyOutput(), installed);
        uninstallX11KeyOutput();
        QCOMPARE(keyOutput(), nullptr);
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], kLoseServerChild) == 0)
        return loseServerChild(argv[2]);
    QTEST_MAIN_IMPL(TestX11KeyOutput)
}
#include "test_x11_key_output.moc"
