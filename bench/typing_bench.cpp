// Characters per second delivered exactly into a real X client (a focused Qt text field):
// our XTest keystroke output against `xdotool type --delay 25`, in one run; and the
// keyboard-mapping changes that every other client on the desktop is told of (a plain X
// client without XKB counts its MappingNotify events) while a Latin and a CJK text are
// typed, restore included. The last line is "ratio: X" (ours / xdotool); the exit status
// is 1 if any character arrived wrong.
//
// Not counted: the first synthetic key after the X server started. With it the server makes
// its XTEST keyboard the core keyboard's source and copies that device's keymap over, which
// a plain client is told of as two MappingNotify events (keyboard, modifiers), whoever sends
// the key (xdotool as well). It is printed on its own line.
#include "mapping_watcher.h"
#include "platform/key_output_x11.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>


namespace {

// Dictation-like mixed text: CJK with Latin words, digits and full-width punctuation.
const char *const kText =
    "今天下午三点我们在 Room 402 开会，讨论 Velor 2.0 的发布计划。"
    "请大家提前准备好各自的进度报告，特别是 Bluetooth 连接和 USB 接收器的测试结果。"
    "如果有问题，可以发邮件到 support@example.com 或者直接打电话给我。"
    "另外，下周一的培训改到上午十点，地点不变。谢谢大家的配合！"
    "The quick brown fox jumps over the lazy dog; 敏捷的棕色狐狸跳过了懒狗。";

// Latin text that a US layout holds, capitals and symbols included.
const char *const kLatin =
    "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs! "
    "How vexingly quick daft zebras jump?";
// 132 CJK characters, 99 distinct: more than a layout's spare keycodes.
const char *const kCjk =
    "春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。床前明月光，疑是地上霜。举头望明月，低头思故乡。"
    "白日依山尽，黄河入海流。欲穷千里目，更上一层楼。千山鸟飞绝，万径人踪灭。孤舟蓑笠翁，独钓寒江雪。"
    "红豆生南国，春来发几枝。愿君多采撷，此物最相思。松下问童子，言师采药去。";

struct Run {
    double seconds = 0;
    bool exact = false;
    QString got;
};

// Waits until the field holds as many characters as expected (or nothing changed for a
// long while), then compares. The time is that of the last change, so a typist that lost
// characters is not charged for the wait.
Run waitFor(QPlainTextEdit &edit, const QString &expected, QElapsedTimer &clock,
            const std::function<bool()> &stillTyping)
{
    Run run;
    QElapsedTimer sinceChange;
    sinceChange.start();
    int last = -1;
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const int n = edit.toPlainText().size();
        if (n != last) {
            last = n;
            run.seconds = clock.nsecsElapsed() / 1e9;
            sinceChange.restart();
        }
        if (n >= expected.size() || (!stillTyping() && sinceChange.elapsed() > 3000))
            break;
    }
    run.got = edit.toPlainText();
    run.exact = run.got == expected;
    return run;
}

void report(const char *name, const Run &run, int chars)
{
    std::printf("%-28s %4d chars in %7.3f s = %8.1f chars/s, %s\n", name, chars, run.seconds,
                chars / run.seconds, run.exact ? "exact" : "WRONG");
    if (!run.exact)
        std::printf("  got: %s\n", run.got.toUtf8().constData());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString text = QString::fromUtf8(kText);
    const int chars = text.size();

    QPlainTextEdit edit;
    edit.resize(1000, 400);
    edit.show();
    edit.activateWindow();
    if (!QTest::qWaitForWindowActive(&edit)) {
        std::printf("the text field did not get the focus\n");
        return 2;
    }
    edit.setFocus();

    std::unique_ptr<X11KeyOutput> out(new X11KeyOutput);
    if (!out->isAvailable()) {
        std::printf("no X display with XTEST\n");
        return 2;
    }
    std::printf("spare keycodes: %zu, distinct characters: %d\n", out->spareKeycodes().size(),
                int(QSet<QChar>(text.begin(), text.end()).size()));

    // Our output, the whole text at once (translation results) and one character per call
    // (live dictation).
    auto measureOurs = [&](bool perCharacter) {
        edit.clear();
        QCoreApplication::processEvents();
        out->restoreSpareKeycodes(); // start from an empty cache
        std::atomic<bool> typing{true};
        QElapsedTimer clock;
        clock.start();
        std::thread t([&] {
            const std::u32string cps = text.toStdU32String();
            if (perCharacter) {
                for (char32_t c : cps)
                    out->typeUnicodeChar(c);
            } else {
                out->typeCodePoints(cps);
            }
            typing = false;
        });
        const Run run = waitFor(edit, text, clock, [&] { return bool(typing); });
        t.join();
        return run;
    };
    MappingWatcher watcher;
    if (!watcher.ok()) {
        std::printf("no second X connection\n");
        return 2;
    }
    // Mapping changes while a text is typed whole and the spare keycodes are emptied again.
    bool allExact = true;
    auto ourMappingChanges = [&](const QString &t) {
        edit.clear();
        QCoreApplication::processEvents();
        out->restoreSpareKeycodes();
        watcher.take();
        std::atomic<bool> typing{true};
        QElapsedTimer clock;
        clock.start();
        std::thread th([&] {
            out->typeCodePoints(t.toStdU32String());
            typing = false;
        });
        const Run run = waitFor(edit, t, clock, [&] { return bool(typing); });
        th.join();
        out->restoreSpareKeycodes();
        allExact = allExact && run.exact;
        if (!run.exact)
            report("ours, mapping-change text", run, t.size());
        return watcher.take();
    };
    // One Shift press before anything is counted (see above).
    int sourceSwitch = 0;
    if (Display *dpy = XOpenDisplay(nullptr)) {
        const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
        XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
        XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
        XSync(dpy, False);
        XCloseDisplay(dpy);
        sourceSwitch = watcher.take();
    }
    const QString latin = QString::fromUtf8(kLatin);
    const QString cjk = QString::fromUtf8(kCjk);
    const int oursLatin = ourMappingChanges(latin);
    const int oursCjk = ourMappingChanges(cjk);

    const Run whole = measureOurs(false);
    const Run single = measureOurs(true);
    out.reset(); // empties the spare keycodes before xdotool borrows one

    auto runXdotool = [&](const QString &t, Run *run) {
        edit.clear();
        QCoreApplication::processEvents();
        watcher.take();
        QProcess xdotool;
        QElapsedTimer clock;
        clock.start();
        xdotool.start("xdotool", {"type", "--delay", "25", "--", t});
        if (!xdotool.waitForStarted(10000)) {
            std::printf("xdotool did not start\n");
            std::exit(2);
        }
        *run = waitFor(edit, t, clock, [&] { return xdotool.state() != QProcess::NotRunning; });
        xdotool.waitForFinished(60000);
        return watcher.take();
    };
    Run theirs, ignored;
    const int theirsLatin = runXdotool(latin, &ignored);
    const int theirsCjk = runXdotool(cjk, &ignored);
    runXdotool(text, &theirs);

    report("ours, whole text", whole, chars);
    report("ours, one call per char", single, chars);
    report("xdotool type --delay 25", theirs, chars);
    std::printf("mapping notices for the server's first synthetic key (not counted): %d\n", sourceSwitch);
    std::printf("mapping changes, Latin (%d chars): ours %d, xdotool %d\n", latin.size(), oursLatin,
                theirsLatin);
    std::printf("mapping changes, CJK (%d chars, %d distinct): ours %d, xdotool %d\n", cjk.size(),
                int(QSet<QChar>(cjk.begin(), cjk.end()).size()), oursCjk, theirsCjk);
    std::printf("mapping_changes_latin: %d\nmapping_changes_cjk: %d\n", oursLatin, oursCjk);
    const double slowest = std::min(chars / whole.seconds, chars / single.seconds);
    std::printf("ratio: %.1f\n", slowest / (chars / theirs.seconds));
    return whole.exact && single.exact && allExact ? 0 : 1;
}
