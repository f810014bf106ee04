// The USB road end to end: the real USB link over the scripted hidapi feeds the controller
// built with its own connection table, and decoded PCM comes out of the controller.

#include "codec/sbc_decoder.h"
#include "controller/connect_thread.h"
#include "controller/mainwindow.h"
#include "mouse_reports.h"
#include "platform/fake/scripted_network_probe.h"
#include "controller_fixture.h"
#include "reference_audio.h"
#include "core/settings.h"
#include "device/usb_check_thread.h"

#include <QTest>

#include <memory>
#include <vector>

namespace {

// The codec's decode of frames [first, first + count).
QByteArray codecPcm(const QByteArray &sbc, int first, int count)
{
    // Both offset and length are in whole frames, so the cut never splits one: frames [12, 24)
    // start at byte 12 * kFrameBytes.
    const QByteArray in = sbc.mid(first * refaudio::kFrameBytes, count * refaudio::kFrameBytes);
    // Room for the PCM of every frame plus 1024 spare bytes; the decoder reports in `written` how
    // much it filled.
    std::vector<char> out(size_t(count) * refaudio::kPcmBytesPerFrame + 1024);
    int written = 0;
    // A failed decode returns a readable text rather than an empty array, so the comparison in the
    // test fails and shows why.
    if (sbcDecode(reinterpret_cast<const uint8_t *>(in.constData()), in.size(), out.data(), int(out.size()), &written) != 0)
        return QByteArray("decoder error");
    // Copies the filled part only, because `out` is gone once the function returns.
    return QByteArray(out.data(), written);
}

} // namespace

// Each test pushes mouse reports into the scripted hidapi and looks only at what leaves the
// controller: signals recorded in the lists below, and the writes that reached the fake device.
// The results arrive later through the event loop, so the tests wait for them with a time limit.
class TestUsbRouting : public QObject {
    Q_OBJECT
    QByteArray m_sbc;
    std::unique_ptr<MainWindow> m_window;
    // Code and PCM of each audio signal in order of arrival; code 4 carries a slice, code 8 with
    // no data closes the utterance.
    QList<QPair<int, QByteArray>> m_audio;
    QList<int> m_starts;
    QList<int> m_dpi;

    // A controller whose USB link has opened the scripted receiver (its first two writes).
    bool startController()
    {
        ControllerParts parts;
        // The window must not start its workers itself: the USB link is started below, once the
        // signals are connected and the device is listed.
        parts.startWorkers = false;
        parts.makeConnectThread = [] { return new ConnectThread(std::make_unique<ScriptedNetworkProbe>(true), 0); };
        m_window = std::make_unique<MainWindow>(parts);
        // Connected before the link starts, so no early signal is missed.
        connect(m_window.get(), &MainWindow::StartSbcRecognizeSignal, this, [this](int code) { m_starts << code; });
        connect(m_window.get(), &MainWindow::SendSbcAudioData, this,
                [this](int code, QByteArray pcm) { m_audio << qMakePair(code, pcm); });
        connect(m_window.get(), &MainWindow::signal_DPIChange, this, [this](int dpi) { m_dpi << dpi; });
        fakehid::setDevices({{"/dev/hidraw4"}});
        MainWindowTestPeer::usb(*m_window)->start();
        // Returns false if the two writes don't appear within 10 seconds.
        return QTest::qWaitFor([] { return fakehid::writes().size() >= 2; }, 10000);
    }

    bool waitForEnd()
    {
        // The empty check comes first because last() must not be called on an empty list.
        return QTest::qWaitFor([this] { return !m_audio.isEmpty() && m_audio.last().first == 8; }, 15000);
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_sbc = refaudio::toneSbc(1.0, &error);
        // The dictation test reads frames 0 to 24, so a shorter recording would leave it with
        // empty reports.
        QVERIFY2(m_sbc.size() >= 25 * refaudio::kFrameBytes, qPrintable(error));
    }

    void init()
    {
        // One test object serves all the test functions, so what the previous one recorded has to
        // go.
        controllertest::resetControllerState();
        m_audio.clear();
        m_starts.clear();
        m_dpi.clear();
    }

    void cleanup()
    {
        // The controller is destroyed before the script it reads from is reset.
        m_window.reset();
        fakehid::reset();
    }

    // Press, 25 SBC reports, release: live dictation in slices of 12 reports.
    void dictationComesOutDecoded()
    {
        QVERIFY(startController());
        QCOMPARE(failedConnections(), QStringList());
        mouse::push(mouse::deviceEvent(0x21));
        // One frame per report. 25 frames fill two slices of 12 and leave one frame, which has to
        // come out on the release.
        for (int i = 0; i < 25; ++i)
            mouse::push(mouse::sbcReport(m_sbc.mid(i * refaudio::kFrameBytes, refaudio::kFrameBytes)));
        mouse::push(mouse::deviceEvent(0x22));
        QVERIFY(waitForEnd());

        QCOMPARE(m_starts, QList<int>{4});
        // Three slices and the closing entry.
        QCOMPARE(m_audio.size(), 4);
        // Each slice decodes on from the one before: slices of the whole recording's PCM.
        const QByteArray whole = codecPcm(m_sbc, 0, 25);
        // First frame and number of frames of each slice.
        const int slices[][2] = {{0, 12}, {12, 12}, {24, 1}};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(m_audio[i].first, 4);
            QCOMPARE(m_audio[i].second.size(), slices[i][1] * refaudio::kPcmBytesPerFrame);
            // The SBC synthesis filter carries history from frame to frame, so a slice decoded
            // from a fresh start would differ in its first samples. Cutting the expected PCM out
            // of one continuous decode catches that.
            QCOMPARE(m_audio[i].second,
                     whole.mid(slices[i][0] * refaudio::kPcmBytesPerFrame, slices[i][1] * refaudio::kPcmBytesPerFrame));
        }
        QCOMPARE(m_audio[3], qMakePair(8, QByteArray()));
    }

    // The receiver disappears while the key is held: the utterance still ends.
    void unplugMidDictationEndsTheUtterance()
    {
        QVERIFY(startController());
        mouse::push(mouse::deviceEvent(0x21));
        // Five frames are fewer than a slice of 12, so they are still held back when the read
        // fails.
        for (int i = 0; i < 5; ++i)
            mouse::push(mouse::sbcReport(m_sbc.mid(i * refaudio::kFrameBytes, refaudio::kFrameBytes)));
        // No release report is pushed; the read error alone must deliver the five frames and the
        // closing entry.
        fakehid::pushReadError();
        QVERIFY(waitForEnd());
        QCOMPARE(m_starts, QList<int>{4});
        QCOMPARE(m_audio.size(), 2);
        QCOMPARE(m_audio[0].second, codecPcm(m_sbc, 0, 5));
        QCOMPARE(m_audio[1], qMakePair(8, QByteArray()));
    }

    // Rows 12 to 16: the DPI level is relayed, the controller's commands reach the device.
    void commandsReachTheReceiver()
    {
        QVERIFY(startController());
        mouse::push(mouse::deviceEvent(0x2E, 0, 3));
        QTRY_COMPARE_WITH_TIMEOUT(m_dpi, QList<int>{3}, 10000);

        // Counted after the start-up writes, so that only the four commands below are compared.
        const int before = int(fakehid::writes().size());
        emit m_window->signal_usb_writeDPI(5);
        emit m_window->signal_usb_sendGetMouseSNCmd();
        // 65 is 0x41, the third byte of the expected report; likewise 160 in the next call is
        // 0xA0.
        emit m_window->signal_usb_writeMeetingHeartbeat(65);
        emit m_window->signal_usb_writeData2USB(3, 160, 0);
        QTRY_COMPARE_WITH_TIMEOUT(int(fakehid::writes().size()), before + 4, 10000);
        const std::vector<fakehid::Bytes> written = fakehid::writes();
        const std::vector<fakehid::Bytes> expected{{0x0A, 3, 0x22, 5, 0, 0, 0, 0, 0, 0},
                                                   {0x0A, 3, 0x26, 0, 0, 0, 0, 0, 0, 0},
                                                   {0x0A, 3, 0x41, 0, 0, 0, 0, 0, 0, 0},
                                                   {0x0A, 3, 0xA0, 0, 0, 0, 0, 0, 0, 0}};
        // Compares order as well as content: the commands must reach the device in the order they
        // were emitted.
        QVERIFY(std::vector<fakehid::Bytes>(written.begin() + before, written.end()) == expected);
    }
};

QTEST_MAIN(TestUsbRouting)
#include "test_usb_routing.moc"
