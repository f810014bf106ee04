// Main-road latency: from the release report of the dictation key to the last character of
// the final text in a real focused window, with the loopback dictation service answering
// at once. Runs the program's own objects (USB link over the scripted receiver, controller,
// recognize thread, live recognizer, streaming client, XTest output) under an X server;
// bench/run-road-bench runs it under a private Xvfb. Prints each run and, last,
// "latency_ms: X" (the median).

#include "controller/connect_thread.h"
#include "fake_dictation_service.h"
#include "core/global_state.h"
#include "controller/mainwindow.h"
#include "mouse_reports.h"
#include "platform/fake/scripted_network_probe.h"
#include "platform/key_output_x11.h"
#include "reference_audio.h"
#include "test_ca.h"
#include "ui/track_cursor_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Action = FakeDictationService::Action;

int fail(const char *what)
{
    std::fprintf(stderr, "road_bench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const int framesPerUtterance = 100; // 0.8 s of audio

    QString error;
    const QByteArray sbc = refaudio::toneSbc(framesPerUtterance / 125.0 + 0.1, &error);
    if (sbc.size() < framesPerUtterance * refaudio::kFrameBytes)
        return fail(qPrintable("no SBC audio: " + error));

    QTemporaryDir dir;
    TestCa ca(dir.path());
    const TestCa::Issued cert = ca.issueServerCertificate("service", "IP:127.0.0.1");
    if (cert.certificatePath.isEmpty())
        return fail("no test certificate");
    qputenv("SSL_CERT_FILE", ca.certificatePath().toLocal8Bit());
    FakeDictationService service({"benchapp", "0123456789abcdef0123456789abcdef", "YmVuY2gtc2VjcmV0"},
                                 cert.certificatePath, cert.keyPath);
    if (!service.isListening())
        return fail("the fake service does not listen");
    FakeDictationService::Script script;
    script.actions = {{0, Action::Send, FakeDictationService::reply(1, {"hello"}), 0},
                      {FakeDictationService::OnLastFrame, Action::Send,
                       FakeDictationService::reply(2, {" world 你好"}, true), 0},
                      {FakeDictationService::OnLastFrame, Action::Close, {}, 0}};
    service.setScripts({script});
    service.writeServiceConfig();
    const QString expected = QString::fromUtf8("hello world 你好");

    if (!installX11KeyOutput())
        return fail("no X display with XTEST");
    QLineEdit edit;
    edit.resize(600, 40);
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    if (!QTest::qWaitForWindowActive(&edit))
        return fail("the window did not become active");

    fakehid::setDevices({{"/dev/hidraw0"}});
    ControllerParts parts;
    parts.makeConnectThread = [] { return new ConnectThread(std::make_unique<ScriptedNetworkProbe>(true), 0); };
    MainWindow controller(parts);
    if (!QTest::qWaitFor([] { return fakehid::writes().size() >= 2; }, 10000))
        return fail("the receiver was not opened");

    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run) {
        edit.clear();
        const int before = service.connectionCount();
        mouse::push(mouse::deviceEvent(0x21));
        for (int i = 0; i < framesPerUtterance; ++i)
            mouse::push(mouse::sbcReport(sbc.mid(i * refaudio::kFrameBytes, refaudio::kFrameBytes)));
        // Everything but the release has been read and streamed.
        if (!QTest::qWaitFor([&] { return fakehid::pendingReads() == 0 && service.connectionCount() > before
                                          && edit.text() == QLatin1String("hello"); },
                             20000))
            return fail("the utterance did not start");
        QTest::qWait(50);
        // The clock stops in the window's own text-change signal, inside a real event loop,
        // so the figure holds no polling of the bench itself.
        QEventLoop loop;
        QElapsedTimer timer;
        qint64 doneNs = -1;
        const QMetaObject::Connection watch = QObject::connect(&edit, &QLineEdit::textChanged, [&](const QString &text) {
            if (text == expected && doneNs < 0) {
                doneNs = timer.nsecsElapsed();
                loop.quit();
            }
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        timer.start();
        mouse::push(mouse::deviceEvent(0x22));
        loop.exec();
        QObject::disconnect(watch);
        if (doneNs < 0)
            return fail(qPrintable("wrong text in the window: " + edit.text()));
        const double ms = double(doneNs) / 1e6;
        latencies.push_back(ms);
        std::printf("run %2d: %.1f ms\n", run + 1, ms);
        std::fflush(stdout);
        QTest::qWait(200);
    }
    if (!service.errors().isEmpty())
        return fail(qPrintable(service.errors().join('\n')));
    std::sort(latencies.begin(), latencies.end());
    const size_t n = latencies.size();
    const double median = n % 2 ? latencies[n / 2] : (latencies[n / 2 - 1] + latencies[n / 2]) / 2;
    std::printf("latency_ms: %.1f\n", median);
    uninstallX11KeyOutput();
    return 0;
}
