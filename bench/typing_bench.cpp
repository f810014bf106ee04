// Characters per second delivered exactly into a real X client (a focused Qt text field):
// our XTest keystroke output against `xdotool type --delay 25`, in one run. The last line
// is "ratio: X" (ours / xdotool); the exit status is 1 if any character arrived wrong.
#include "platform/key_output_x11.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Dictation-like mixed text: CJK with Latin words, digits and full-width punctuation.
const char *const kText =
    "今天下午三点我们在 Room 402 开会，讨论 Velor 2.0 的发布计划。"
    "请大家提前准备好各自的进度报告，特别是 Bluetooth 连接和 USB 接收器的测试结果。"
    "如果有问题，可以发邮件到 support@example.com 或者直接打电话给我。"
    "另外，下周一的培训改到上午十点，地点不变。谢谢大家的配合！"
    "The quick brown fox jumps over the lazy dog; 敏捷的棕色狐狸跳过了懒狗。";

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
    const Run whole = measureOurs(false);
    const Run single = measureOurs(true);
    out.reset(); // empties the spare keycodes before xdotool borrows one

    edit.clear();
    QCoreApplication::processEvents();
    QProcess xdotool;
    QElapsedTimer clock;
    clock.start();
    xdotool.start("xdotool", {"type", "--delay", "25", "--", text});
    if (!xdotool.waitForStarted(10000)) {
        std::printf("xdotool did not start\n");
        return 2;
    }
    const Run theirs = waitFor(edit, text, clock, [&] { return xdotool.state() != QProcess::NotRunning; });
    xdotool.waitForFinished(60000);

    report("ours, whole text", whole, chars);
    report("ours, one call per char", single, chars);
    report("xdotool type --delay 25", theirs, chars);
    const double slowest = std::min(chars / whole.seconds, chars / single.seconds);
    std::printf("ratio: %.1f\n", slowest / (chars / theirs.seconds));
    return whole.exact && single.exact ? 0 : 1;
}
