// The XGrabKey global shortcut on a private X server: the exact combination whatever the locks, release, a key another client holds.
#include "platform/global_hotkey.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// The shortcut against the private X server: key presses come from a second client
// through XTest, as from a real keyboard.
class TestGlobalHotkey : public QObject {
    Q_OBJECT
    Display *m_dpy = nullptr;

    // Presses the keys in the given order and releases them in reverse, so modifiers listed first
    // are down when the last key is struck.
    void tap(const QVector<KeySym> &keys)
    {
        for (KeySym k : keys)
            XTestFakeKeyEvent(m_dpy, XKeysymToKeycode(m_dpy, k), True, CurrentTime);
        for (int i = keys.size() - 1; i >= 0; --i)
            XTestFakeKeyEvent(m_dpy, XKeysymToKeycode(m_dpy, keys[i]), False, CurrentTime);
        // Xlib buffers requests. XSync sends them and waits until the server has handled them all,
        // so the lock state can be read right afterwards.
        XSync(m_dpy, False);
    }

    unsigned lockState()
    {
        XkbStateRec state;
        XkbGetState(m_dpy, XkbUseCoreKbd, &state);
        // Locked modifiers alone, so a Ctrl or Alt that is merely held down does not count.
        return state.locked_mods;
    }

    // Nothing arrives within a while (used only where the answer is expected to be no).
    static bool staysQuiet(QSignalSpy &spy) { return !spy.wait(700) && spy.isEmpty(); }

private slots:
    // A connection of its own, separate from the one Qt uses, makes the key presses come from
    // another client.
    void initTestCase()
    {
        m_dpy = XOpenDisplay(nullptr);
        QVERIFY(m_dpy);
        int a, b, c, d;
        QVERIFY(XTestQueryExtension(m_dpy, &a, &b, &c, &d));
    }
    void cleanupTestCase()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }

    void activatesWhateverTheLocks_data()
    {
        QTest::addColumn<QVector<KeySym>>("locks");
        QTest::newRow("no locks") << QVector<KeySym>{};
        QTest::newRow("CapsLock") << QVector<KeySym>{XK_Caps_Lock};
        QTest::newRow("NumLock") << QVector<KeySym>{XK_Num_Lock};
        QTest::newRow("both") << QVector<KeySym>{XK_Caps_Lock, XK_Num_Lock};
    }
    void activatesWhateverTheLocks()
    {
        QFETCH(QVector<KeySym>, locks);
        GlobalHotkey hotkey(QKeySequence("Ctrl+Alt+J"), true);
        QVERIFY(hotkey.isRegistered());
        QSignalSpy spy(&hotkey, &GlobalHotkey::activated);

        for (KeySym k : locks)
            tap({k});
        // Confirms that the lock keys really took effect; otherwise the row would pass without
        // testing any lock.
        QCOMPARE(lockState() != 0, !locks.isEmpty());
        tap({XK_Control_L, XK_Alt_L, XK_j});
        // Stored instead of checked at once, because the locks live in the server and must be
        // switched off even if the shortcut failed, or they would leak into later cases.
        const bool activated = spy.wait(10000);
        for (KeySym k : locks)
            tap({k}); // locks off again
        QVERIFY(activated);
        QCOMPARE(spy.count(), 1);
    }

    void onlyTheExactCombination()
    {
        GlobalHotkey hotkey(QKeySequence("Ctrl+Alt+J"), true);
        QVERIFY(hotkey.isRegistered());
        QSignalSpy spy(&hotkey, &GlobalHotkey::activated);
        // Three near misses: Alt left out, Shift added, and the right modifiers with another key.
        tap({XK_Control_L, XK_j});
        tap({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_j});
        tap({XK_Control_L, XK_Alt_L, XK_k});
        QVERIFY(staysQuiet(spy));
    }

    void unregisterReleasesTheKey()
    {
        GlobalHotkey hotkey(QKeySequence("Ctrl+Alt+J"));
        QVERIFY(!hotkey.isRegistered()); // not registered until asked
        QVERIFY(hotkey.setRegistered(true));
        QVERIFY(hotkey.setRegistered(false));
        QVERIFY(!hotkey.isRegistered());
        QSignalSpy spy(&hotkey, &GlobalHotkey::activated);
        tap({XK_Control_L, XK_Alt_L, XK_j});
        QVERIFY(staysQuiet(spy));

        // Released for other clients too: another client can now take it.
        Display *other = XOpenDisplay(nullptr);
        QVERIFY(other);
        XGrabKey(other, XKeysymToKeycode(other, XK_j), ControlMask | Mod1Mask,
                 DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync);
        // The server keeps no order between two connections, so the grab must be complete before
        // the hotkey tries for the same key.
        XSync(other, False);
        // The refusal proves that the other client got its grab, which it could not have done had
        // setRegistered(false) left ours in place.
        QVERIFY(!hotkey.setRegistered(true));
        XCloseDisplay(other);
    }

    void heldByAnotherClient_data()
    {
        QTest::addColumn<unsigned>("otherMods");
        QTest::newRow("plain") << unsigned(ControlMask | Mod1Mask);
        // X matches a grab by its exact modifier mask, so Ctrl+Alt+J with CapsLock is a separate
        // grab. Losing just that variant must make the whole registration fail.
        QTest::newRow("only with CapsLock") << unsigned(ControlMask | Mod1Mask | LockMask);
    }
    void heldByAnotherClient()
    {
        QFETCH(unsigned, otherMods);
        Display *other = XOpenDisplay(nullptr);
        QVERIFY(other);
        XGrabKey(other, XKeysymToKeycode(other, XK_j), otherMods, DefaultRootWindow(other), True,
                 GrabModeAsync, GrabModeAsync);
        XSync(other, False);

        GlobalHotkey hotkey(QKeySequence("Ctrl+Alt+J"), true);
        QVERIFY(!hotkey.isRegistered());
        // A second try must fail like the first, with no partial registration counted as success.
        QVERIFY(!hotkey.setRegistered(true));
        QVERIFY(!hotkey.isRegistered());

        // The other client keeps its grab: the key reaches it, not us.
        QSignalSpy spy(&hotkey, &GlobalHotkey::activated);
        // The other client's grab includes LockMask in this row, so its key arrives only while
        // CapsLock is on.
        if (otherMods & LockMask)
            tap({XK_Caps_Lock});
        tap({XK_Control_L, XK_Alt_L, XK_j});
        if (otherMods & LockMask)
            tap({XK_Caps_Lock});
        QVERIFY(staysQuiet(spy));
        bool otherGotIt = false;
        // Polls for up to 100 × 50 ms = 5 seconds. XPending is asked first because XNextEvent
        // blocks when the queue is empty.
        for (int i = 0; i < 100 && !otherGotIt; ++i) {
            while (XPending(other)) {
                XEvent ev;
                XNextEvent(other, &ev);
                otherGotIt = otherGotIt || ev.type == KeyPress;
            }
            if (!otherGotIt)
                QTest::qWait(50);
        }
        QVERIFY(otherGotIt);
        // Closing the connection gives up its grabs, but the server does so in its own time, hence
        // the repeated attempts that follow.
        XCloseDisplay(other);

        // Once the other program is gone, registering works.
        QTRY_VERIFY_WITH_TIMEOUT(hotkey.setRegistered(true), 10000);
        QVERIFY(hotkey.isRegistered());
    }

    void unknownKey()
    {
        // Braces are needed: with parentheses this would declare a function. An empty sequence has
        // no key to grab, so registering reports failure.
        GlobalHotkey none{QKeySequence()};
        QVERIFY(!none.setRegistered(true));
        QVERIFY(!none.isRegistered());
    }
};

QTEST_MAIN(TestGlobalHotkey)
#include "test_global_hotkey.moc"
