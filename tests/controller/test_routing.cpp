// The controller's key and audio routing: scripts of USB events (and dock-menu requests)
// under a work mode, an "/mkey/fun" value and a network state, checked against the signals,
// keys, opened addresses, boxes and toasts that come out, in order.

#include "controller/connect_thread.h"
#include "controller/mainwindow.h"
#include "mouse_reports.h"
#include "platform/fake/recording_desktop_actions.h"
#include "platform/fake/recording_key_output.h"
#include "platform/fake/recording_launcher.h"
#include "platform/fake/scripted_network_probe.h"
#include "controller_fixture.h"
#include "reference_audio.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "device/device_protocol.h"
#include "device/usb_check_thread.h"

#include <QJsonDocument>
#include <QTest>

#include <memory>

namespace {

// Only a name in the fake HID device list; the test opens no such device itself.
const std::string kReceiverPath = "/dev/hidraw5";

// Everything the controller does, in order, as short text.
class Recorder : public QObject {
public:
    // Shared by the slots below and by the script loop in routing(), which appends keys, opened
    // addresses, boxes and toasts after each step, so that one list holds the whole order.
    QStringList log;

    // Connects plain lambdas, so the class needs no Q_OBJECT. Signals emitted in the test's own
    // thread reach them directly, which puts the entries in the order of emission. With this
    // object as context the connections end when it is destroyed.
    explicit Recorder(MainWindow *w)
    {
        auto add = [this](const QString &entry) { log << entry; };
        // The returned slots copy add and name because they run long after this constructor's
        // locals are gone. Audio is recorded by code and size only: 3072 bytes sent with code 4
        // become "SendSbcAudioData(4,3072)".
        auto pcm = [add](const char *name) {
            return [add, name](int code, QByteArray data) { add(QStringLiteral("%1(%2,%3)").arg(name).arg(code).arg(data.size())); };
        };
        auto one = [add](const char *name) { return [add, name](auto v) { add(QStringLiteral("%1(%2)").arg(name).arg(v)); }; };
        // Kept apart from the helper for single values, since arg() would write a bool as a number
        // and the expected lists say true or false.
        auto flag = [add](const char *name) {
            return [add, name](bool v) { add(QStringLiteral("%1(%2)").arg(name, v ? "true" : "false")); };
        };
        auto text = [add](const char *name) {
            return [add, name](string t) { add(QStringLiteral("%1(%2)").arg(name, QString::fromStdString(t))); };
        };
        connect(w, &MainWindow::StartSbcRecognizeSignal, this, one("StartSbcRecognizeSignal"));
        connect(w, &MainWindow::SendSbcAudioData, this, pcm("SendSbcAudioData"));
        connect(w, &MainWindow::SendSbcAIData, this, pcm("SendSbcAIData"));
        connect(w, &MainWindow::SendMeetingSbcAudioData, this, pcm("SendMeetingSbcAudioData"));
        connect(w, &MainWindow::zkAudioSended, this, [add](QByteArray d) { add(QStringLiteral("zkAudioSended(%1)").arg(d.size())); });
        // Compact JSON has no spaces or line breaks, so a request reads {"record_op":1} in the
        // expected lists.
        connect(w, &MainWindow::SendMeetingOperate2MainMenuSignal, this, [add](const QJsonObject &o) {
            add("SendMeetingOperate2MainMenuSignal(" + QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + ")");
        });
        connect(w, &MainWindow::StartStopMeetingSignal, this, flag("StartStopMeetingSignal"));
        connect(w, &MainWindow::OpenAIMainSignal, this, flag("OpenAIMainSignal"));
        connect(w, &MainWindow::signal_networkstate, this, flag("signal_networkstate"));
        connect(w, &MainWindow::AIKeyClickSignal, this, one("AIKeyClickSignal"));
        connect(w, &MainWindow::CaptureSignal, this, one("CaptureSignal"));
        connect(w, &MainWindow::signal_menu_jump, this, one("signal_menu_jump"));
        connect(w, &MainWindow::SendTransResSignal, this, text("SendTransResSignal"));
        connect(w, &MainWindow::SendAIResSignal, this, text("SendAIResSignal"));
        connect(w, &MainWindow::SendWriteDPI2ThreadSignal, this, one("SendWriteDPI2ThreadSignal"));
        connect(w, &MainWindow::SendWriteDataBle2ThreadSignal, this, [add](int a, int b, int c) {
            add(QStringLiteral("SendWriteDataBle2ThreadSignal(%1,%2,%3)").arg(a).arg(b).arg(c));
        });
    }
};

} // namespace

// Drives the controller through its slots, as its USB link, page and dock menu would, with fakes
// in place of network, keyboard, launcher and desktop. routing() compares the full ordered output
// of a script, meetingFlag() the state left behind, and the last test a start nested in an open
// box. m_sbc is encoded once and cut into frames for the rows that use SBC.
class TestRouting : public QObject {
    Q_OBJECT
    QByteArray m_sbc;

    // `units` of audio in the link's audio mode: real SBC frames, or raw ADPCM bytes.
    QByteArray audio(int mode, int units) const
    {
        // Takes whole frames from m_sbc and begins again at its first frame when they run out:
        // with 10 frames in store, frame 12 would be number 2. Each call starts at frame 0. The
        // expected sizes count 256 PCM bytes a frame, so 12 units give 3072.
        if (mode == 1) {
            QByteArray out;
            for (int i = 0; i < units; ++i)
                out += m_sbc.mid((i % (m_sbc.size() / refaudio::kFrameBytes)) * refaudio::kFrameBytes, refaudio::kFrameBytes);
            return out;
        }
        // In the other modes a unit is one byte, so "audio:4:128" hands over 128 bytes. Mode 0
        // takes this way too.
        return QByteArray(units, '\x5A');
    }

private slots:
    void initTestCase()
    {
        // An empty m_sbc would leave no frame to cut and make audio() divide by zero, so the run
        // stops here if encoding failed.
        QString error;
        m_sbc = refaudio::toneSbc(1.0, &error);
        QVERIFY2(!m_sbc.isEmpty(), qPrintable(error));
    }

    void init()
    {
        // QTest calls this before each data row too, not just before each test function, so a row
        // does not build on the one before it.
        controllertest::resetControllerState();
    }

    // A script step is a word with its arguments after colons: "start:4" is a key event,
    // "audio:4:12" is 12 units of audio with code 4, and "audio:8" has no data at all. The
    // expected list holds the complete output, so an entry too many fails a row just as a missing
    // one does.
    void routing_data()
    {
        QTest::addColumn<int>("workMode");
        QTest::addColumn<QString>("mkeyFun");
        QTest::addColumn<QString>("mkeyUrl");
        // Set directly on the window after it is built; the work mode and the M key's function and
        // address go through the settings instead.
        QTest::addColumn<int>("routing");
        QTest::addColumn<bool>("network");
        QTest::addColumn<int>("audioMode");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("expected");

        const QString prepare = "toast:Prepare for recording";
        const QString recording = "toast:Recording";
        // A dash stands for a hidden toast, as the script loop writes it.
        const QString hidden = "toast:-";
        const QString offline = "toast:Please check your network connection.";
        const QString box = "box:Update|Not a legitimate website!";

        // Dictation.
        QTest::newRow("typing: live dictation, SBC")
            << 1 << "enter" << "" << 0 << true << 1 << QStringList{"start:4", "audio:4:12", "audio:4:12", "audio:4:1", "audio:8"}
            << QStringList{"StartSbcRecognizeSignal(4)", prepare, "SendSbcAudioData(4,3072)", recording, "SendSbcAudioData(4,3072)",
                           "SendSbcAudioData(4,256)", "SendSbcAudioData(8,0)", hidden};
        // The expected sizes count 496 PCM bytes for each 128 ADPCM bytes begun: 128 bytes give
        // 496, and 300 are 128 + 128 + 44, three blocks, so 1488.
        QTest::newRow("typing: live dictation, ADPCM")
            << 1 << "enter" << "" << 0 << true << 2 << QStringList{"start:4", "audio:4:128", "audio:4:300", "audio:8"}
            << QStringList{"StartSbcRecognizeSignal(4)", prepare, "SendSbcAudioData(4,496)", recording, "SendSbcAudioData(4,1488)",
                           "SendSbcAudioData(8,0)", hidden};
        // Without an audio mode nothing can be decoded, yet the chunk is still signalled with size
        // 0 and the toast still changes to Recording.
        QTest::newRow("typing: no audio mode yet gives empty chunks")
            << 1 << "enter" << "" << 0 << true << 0 << QStringList{"start:4", "audio:4:12", "audio:8"}
            << QStringList{"StartSbcRecognizeSignal(4)", prepare, "SendSbcAudioData(4,0)", recording, "SendSbcAudioData(8,0)", hidden};
        // Nothing goes out while the key is held. The release sends 12 + 12 + 1 = 25 frames at
        // once, 25 * 256 = 6400 bytes, under code 11, and no live recognition is started.
        QTest::newRow("translation mode: the recording goes whole on release")
            << 2 << "enter" << "" << 0 << true << 1 << QStringList{"start:4", "audio:4:12", "audio:4:12", "audio:4:1", "audio:8"}
            << QStringList{prepare, recording, "SendSbcAIData(11,6400)", hidden};
        QTest::newRow("translation mode: 300 ADPCM bytes are 1488 PCM bytes")
            << 2 << "enter" << "" << 0 << true << 2 << QStringList{"start:4", "audio:4:128", "audio:4:172", "audio:8"}
            << QStringList{prepare, recording, "SendSbcAIData(11,1488)", hidden};
        // The 12 frames of the first press are dropped by the second start; only its own 2 frames
        // go out, 2 * 256 = 512 bytes.
        QTest::newRow("translation mode: a new press starts a new buffer")
            << 2 << "enter" << "" << 0 << true << 1
            << QStringList{"start:4", "audio:4:12", "start:4", "audio:4:2", "audio:8"}
            << QStringList{prepare, recording, prepare, recording, "SendSbcAIData(11,512)", hidden};
        // Modes 3 and 0 leave translation mode in force: the press after them still ends in
        // SendSbcAIData. That press has no audio, so an empty recording goes out with size 0 and
        // the Recording toast never shows. Mode 1 then brings live dictation back.
        QTest::newRow("work mode from the page")
            << 1 << "enter" << "" << 0 << true << 1
            << QStringList{"workmode:2", "start:4", "audio:4:1", "audio:8", "workmode:3", "workmode:0", "start:4", "audio:8",
                           "workmode:1", "start:4", "audio:8"}
            << QStringList{prepare, recording, "SendSbcAIData(11,256)", hidden, prepare, "SendSbcAIData(11,0)", hidden,
                           "StartSbcRecognizeSignal(4)", prepare, "SendSbcAudioData(8,0)", hidden};

        // AI key.
        QTest::newRow("AI key: one-shot AI request")
            << 1 << "enter" << "" << 0 << true << 1 << QStringList{"start:5", "audio:9:12"}
            << QStringList{"OpenAIMainSignal(true)", recording, "SendSbcAIData(9,3072)", hidden};
        // With routing 2 the recording comes out of zkAudioSended alone, without a SendSbcAIData:
        // 256 ADPCM bytes are two blocks, 992 bytes.
        QTest::newRow("AI key: customer recognizer only")
            << 1 << "enter" << "" << 2 << true << 2 << QStringList{"start:5", "audio:9:256"}
            << QStringList{"OpenAIMainSignal(true)", recording, "zkAudioSended(992)", hidden};
        // An empty recording only hides the toast here, whereas the release in translation mode
        // sends one of size 0.
        QTest::newRow("AI key: nothing recorded")
            << 1 << "enter" << "" << 0 << true << 1 << QStringList{"start:5", "audio:9"}
            << QStringList{"OpenAIMainSignal(true)", recording, hidden};

        // The M key by "/mkey/fun".
        QTest::newRow("M key: empty setting is enter, twice")
            << 1 << "" << "" << 0 << true << 1 << QStringList{"start:7", "start:29", "audio:10:12"}
            << QStringList{"key:enter", "key:enter"};
        // Codes 7 and 29 each press Enter, so the two steps give two keys.
        QTest::newRow("M key: enter")
            << 1 << "enter" << "" << 0 << true << 1 << QStringList{"start:7", "start:29"} << QStringList{"key:enter", "key:enter"};
        QTest::newRow("M key: backspace")
            << 1 << "backspace" << "" << 0 << true << 1 << QStringList{"start:7", "start:29"}
            << QStringList{"key:backspace", "key:backspace"};
        // Recording begins at code 7 and code 29 adds nothing; the audio that comes with code 10
        // is sent on under code 11.
        QTest::newRow("M key: translate")
            << 1 << "translate" << "" << 0 << true << 1 << QStringList{"start:7", "start:29", "audio:10:12"}
            << QStringList{recording, "SendSbcAIData(11,3072)", hidden};
        // Search differs from translation by its code, 12 instead of 11. The work mode is 2 here
        // and does not change that.
        QTest::newRow("M key: speech search")
            << 2 << "speechSearch" << "" << 0 << true << 2 << QStringList{"start:7", "audio:10:128"}
            << QStringList{recording, "SendSbcAIData(12,496)", hidden};
        QTest::newRow("M key: translate, nothing recorded")
            << 1 << "translate" << "" << 0 << true << 1 << QStringList{"start:7", "audio:10"} << QStringList{recording, hidden};
        // The address is opened once, at code 7; code 29 must not open it again, though it repeats
        // the key for enter and backspace.
        QTest::newRow("M key: web address")
            << 1 << "openWebUrl" << "https://example.org/a?q=1" << 0 << true << 1 << QStringList{"start:7", "start:29"}
            << QStringList{"open:https://example.org/a?q=1"};
        QTest::newRow("M key: bare host is http")
            << 1 << "openWebUrl" << "www.example.org" << 0 << true << 1 << QStringList{"start:7"}
            << QStringList{"open:http://www.example.org"};
        QTest::newRow("M key: empty address") << 1 << "openWebUrl" << "" << 0 << true << 1 << QStringList{"start:7"} << QStringList{box};
        // This row and the next three hold targets that are not web addresses. The box must be the
        // only output: had the launcher been called as well, an "open:" entry would make the lists
        // differ.
        QTest::newRow("M key: file address") << 1 << "openWebUrl" << "file:///etc/passwd" << 0 << true << 1
                                             << QStringList{"start:7"} << QStringList{box};
        QTest::newRow("M key: local path") << 1 << "openWebUrl" << "/usr/bin/xterm" << 0 << true << 1 << QStringList{"start:7"}
                                           << QStringList{box};
        QTest::newRow("M key: file share") << 1 << "openWebUrl" << "smb://fileserver/share/run.desktop" << 0 << true << 1
                                           << QStringList{"start:7"} << QStringList{box};
        QTest::newRow("M key: script address") << 1 << "openWebUrl" << "javascript:alert(1)" << 0 << true << 1
                                               << QStringList{"start:7"} << QStringList{box};
        // The desktop is shown once for the two codes, as showing it twice could undo the first on
        // a desktop that toggles.
        QTest::newRow("M key: back home")
            << 1 << "backHome" << "" << 0 << true << 1 << QStringList{"start:7", "start:29"} << QStringList{"desktop"};
        // The expected list is empty, so the controller must neither press a key nor show a toast
        // for this setting.
        QTest::newRow("M key: voice input is the link's")
            << 1 << "voice_input" << "" << 0 << true << 1 << QStringList{"start:7", "start:29"} << QStringList{};

        // Other keys.
        QTest::newRow("capture, AI page and menu keys")
            << 1 << "enter" << "" << 0 << true << 1
            << QStringList{"start:25", "start:31", "start:33", "start:66", "start:80", "start:67", "start:82", "start:99"}
            << QStringList{"CaptureSignal(25)", "AIKeyClickSignal(31)", "AIKeyClickSignal(33)", "signal_menu_jump(66)",
                           "signal_menu_jump(80)"};
        // Codes 43 and 45 send what they bring under 11 and 12. The last step shows that an empty
        // recording is sent here with size 0, unlike with codes 9 and 10, and that it leaves the
        // hidden toast alone.
        QTest::newRow("translate and search keys")
            << 1 << "enter" << "" << 0 << true << 1 << QStringList{"start:42", "audio:43:12", "start:44", "audio:45:1", "audio:43"}
            << QStringList{recording, "SendSbcAIData(11,3072)", hidden, recording, "SendSbcAIData(12,256)", hidden,
                           "SendSbcAIData(11,0)"};

        // Meetings.
        QTest::newRow("meeting on the mouse")
            << 1 << "enter" << "" << 0 << true << 1 << QStringList{"start:81", "audio:81:12", "audio:81:3", "audio:82"}
            << QStringList{"SendMeetingOperate2MainMenuSignal({\"record_op\":1})", "StartStopMeetingSignal(true)",
                           "SendMeetingSbcAudioData(81,3072)", "SendMeetingSbcAudioData(81,768)",
                           "SendMeetingOperate2MainMenuSignal({\"record_op\":2})", "StartStopMeetingSignal(false)"};
        // Five requests give only three signals, so some of them have no effect. No record_op
        // request goes back to the page, unlike for a meeting on the mouse.
        QTest::newRow("meeting from the page")
            << 1 << "enter" << "" << 0 << true << 1 << QStringList{"page:5", "page:2", "page:4", "page:1", "page:3"}
            << QStringList{"StartStopMeetingSignal(true)", "StartStopMeetingSignal(false)", "StartStopMeetingSignal(false)"};
        // The controller reports a change of network at a tick, not when the probe's answer
        // changes. The chunk sent during the outage is lost, and the tick after it starts the
        // meeting again without a second record_op request.
        QTest::newRow("meeting resumes after an outage")
            << 1 << "enter" << "" << 0 << true << 1 << QStringList{"tick", "start:81", "net:down", "tick", "audio:81:12", "net:up", "tick"}
            << QStringList{"signal_networkstate(true)", "SendMeetingOperate2MainMenuSignal({\"record_op\":1})",
                           "StartStopMeetingSignal(true)", "signal_networkstate(false)", offline, "signal_networkstate(true)",
                           "StartStopMeetingSignal(true)"};
        // The end gets through although the network is down and clears the meeting, so the last
        // tick reports the network and starts nothing.
        QTest::newRow("meeting stopped during an outage stays stopped")
            << 1 << "enter" << "" << 0 << true << 1 << QStringList{"tick", "start:81", "net:down", "tick", "audio:81:12", "audio:82", "net:up", "tick"}
            << QStringList{"signal_networkstate(true)", "SendMeetingOperate2MainMenuSignal({\"record_op\":1})",
                           "StartStopMeetingSignal(true)", "signal_networkstate(false)", offline,
                           "SendMeetingOperate2MainMenuSignal({\"record_op\":2})", "StartStopMeetingSignal(false)",
                           "signal_networkstate(true)"};

        // Without network.
        QTest::newRow("offline: starts are dropped")
            << 1 << "enter" << "" << 0 << false << 1
            << QStringList{"start:4", "audio:4:12", "start:81", "start:5", "start:7", "start:25", "start:66"}
            << QStringList{offline};
        // The second chunk is dropped and the offline toast takes over, but the end is still
        // signalled, so that a recognition already begun gets closed. The toast stays, hence no
        // "toast:-" at the end.
        QTest::newRow("offline mid-utterance: the end still closes it")
            << 1 << "enter" << "" << 0 << true << 1 << QStringList{"start:4", "audio:4:12", "net:down", "audio:4:12", "audio:8"}
            << QStringList{"StartSbcRecognizeSignal(4)", prepare, "SendSbcAudioData(4,3072)", recording, offline,
                           "SendSbcAudioData(8,0)"};
        // The end does not depend on whether its start got through: the press was dropped, and the
        // empty closing chunk goes out all the same.
        QTest::newRow("offline release of a dropped start")
            << 1 << "enter" << "" << 0 << false << 1 << QStringList{"start:4", "audio:8"} << QStringList{offline, "SendSbcAudioData(8,0)"};
        // The offline release throws away the 12 frames. Once the network is back, one new frame
        // gives just 256 bytes; 3328 would mean that the old ones were kept.
        QTest::newRow("offline in translation mode: the recording is dropped")
            << 2 << "enter" << "" << 0 << true << 1
            << QStringList{"start:4", "audio:4:12", "net:down", "audio:8", "net:up", "audio:4:1", "audio:8"}
            << QStringList{prepare, recording, offline, recording, "SendSbcAIData(11,256)", hidden};
        // Recording appears once though two keys start it, because an unchanged toast is not
        // logged again. None of the four releases may send its 12 frames.
        QTest::newRow("offline one-shot releases send nothing")
            << 1 << "translate" << "" << 0 << true << 1
            << QStringList{"start:5", "start:42", "net:down", "audio:9:12", "audio:43:12", "audio:45:12", "audio:10:12"}
            << QStringList{"OpenAIMainSignal(true)", recording, offline};

        // Results and the dock menu's requests.
        QTest::newRow("recognized text")
            << 1 << "enter" << "" << 0 << true << 1
            << QStringList{"result:11:你好", "result:9:ask this", "result:11:", "result:5:other"}
            << QStringList{"SendTransResSignal(你好)", "SendAIResSignal(ask this)"};
        QTest::newRow("commands for the Bluetooth link")
            << 1 << "enter" << "" << 0 << true << 1 << QStringList{"dpi:4", "ble:3:97:2"}
            << QStringList{"SendWriteDPI2ThreadSignal(4)", "SendWriteDataBle2ThreadSignal(3,97,2)"};
    }

    // Sets up settings and fakes, builds the window, brings the link into the row's audio mode,
    // and only then records. Each step calls one controller slot directly, and what it caused is
    // added to the log before the next step runs.
    void routing()
    {
        QFETCH(int, workMode);
        QFETCH(QString, mkeyFun);
        QFETCH(QString, mkeyUrl);
        QFETCH(int, routing);
        QFETCH(bool, network);
        QFETCH(int, audioMode);
        QFETCH(QStringList, script);
        QFETCH(QStringList, expected);

        // Written before the window is built; the check after its construction makes sure that it
        // kept the work mode.
        writeSettingBool(SettingKey::IniExist, true);
        writeSettingString(SettingKey::WorkMode, std::to_string(workMode));
        writeSettingString(SettingKey::MKeyFunction, mkeyFun.toStdString());
        writeSettingString(SettingKey::MKeyUrl, mkeyUrl.toStdString());

        // The fakes are in place before the window exists and, being declared earlier, are
        // destroyed after it, so the controller finds them for its whole life.
        ScopedRecordingKeyOutput keys;
        ScopedRecordingLauncher launcher;
        ScopedRecordingDesktopActions desktop;
        QStringList boxes;

        // The network probe is driven by hand: each verdict is the last probe.
        ScriptedNetworkProbe *probe = nullptr;
        // Both pointers are plain handles for setNetwork. The thread owns the probe through its
        // unique_ptr, and they are set only when the window calls the factory below.
        ConnectThread *probeThread = nullptr;
        ControllerParts parts;
        // Keeps the workers from running on their own, so that a probe or tick happens only where
        // the script asks for it.
        parts.startWorkers = false;
        parts.makeConnectThread = [&] {
            probe = new ScriptedNetworkProbe(true);
            probeThread = new ConnectThread(std::unique_ptr<NetworkProbe>(probe), 0);
            return probeThread;
        };
        // Records the box and returns at once; a real one would wait for the user and hold up the
        // script.
        parts.showInformationBox = [&](const QString &title, const QString &text) { boxes << title + "|" + text; };
        // A new answer alone changes nothing: probeOnce() has to run for it to become the verdict.
        auto setNetwork = [&](bool up) {
            probe->setAnswer(up);
            probeThread->probeOnce();
        };

        MainWindow w(parts);
        QCOMPARE(failedConnections(), QStringList());
        QCOMPARE(readSettingString(SettingKey::WorkMode), std::to_string(workMode));
        // Has to follow the construction, since it writes to the finished window.
        MainWindowTestPeer::setRouting(w, routing);
        UsbCheckThread *usb = MainWindowTestPeer::usb(w);
        QVERIFY(usb);

        // The audio mode is the link's: it follows the last audio report the receiver sent.
        if (audioMode != 0) {
            // The device is listed before the thread starts. Waiting for two writes shows that the
            // thread is talking to it before a report is pushed.
            fakehid::setDevices({{kReceiverPath}});
            usb->start();
            QVERIFY(QTest::qWaitFor([] { return fakehid::writes().size() >= 2; }, 10000));
            mouse::push(audioMode == 1 ? mouse::sbcReport(m_sbc.left(refaudio::kFrameBytes)) : mouse::adpcmReport(0, '\x33'));
            // The thread takes the report in its own time, so the script must wait for the mode;
            // audio sent too early would come out empty.
            QTRY_COMPARE_WITH_TIMEOUT(usb->AudioMode(), audioMode == 1 ? AudioFormat::Sbc : AudioFormat::Adpcm, 10000);
        }
        if (!network)
            setNetwork(false);

        // Created only now, so that signals from start-up and from the report above do not enter
        // the log.
        Recorder recorder(&w);
        TrackCursorWidget *toast = TrackCursorWidget::instance();
        QString lastToast = "-";
        // How much of each fake's running total is already in the log. Only what the current step
        // added is appended.
        int enters = 0, backspaces = 0, opened = 0, desktops = 0, boxesSeen = 0;

        // Events are not processed between steps, so a toast does not time out halfway through a
        // script and the result does not depend on timing.
        for (const QString &step : script) {
            // "result:11:text" becomes three parts. Only the third is passed on as the text, so a
            // text in a script must not contain a colon itself.
            const QStringList f = step.split(':');
            if (f[0] == "start")
                w.OnStartRecognizeFromUsbCheckerSlot(f[1].toInt());
            else if (f[0] == "audio")
                w.OnSendSbcFromUsbCheckerSlot(f[1].toInt(), f.size() > 2 ? audio(audioMode, f[2].toInt()) : QByteArray());
            else if (f[0] == "net")
                setNetwork(f[1] == "up");
            else if (f[0] == "tick")
                w.ConnectOnTime();
            else if (f[0] == "workmode")
                w.OnReceiveWorkmodeFromMainWidget(f[1].toInt());
            else if (f[0] == "page")
                w.OnMeetingOperate2MainSlot(f[1].toInt());
            else if (f[0] == "result")
                w.OnReceiveRecongnizeResult(f[2].toStdString(), f[1].toInt());
            else if (f[0] == "dpi")
                w.OnReceiveWriteDPIFromMainWidget(f[1].toInt());
            else if (f[0] == "ble")
                w.OnReceiveWriteData2BleFromMainWidget(f[1].toInt(), f[2].toInt(), f[3].toInt());
            else
                QFAIL(qPrintable("unknown step " + step));

            // Signals have entered the log while the step ran; the fakes are read only now, in a
            // fixed order with the toast last. That is why a toast follows its step's signals in
            // the expected lists, whatever the order inside the controller.
            QStringList &log = recorder.log;
            for (; enters < keys.enters(); ++enters)
                log << "key:enter";
            for (; backspaces < keys.backspaces(); ++backspaces)
                log << "key:backspace";
            const QList<RecordingLauncher::Call> calls = launcher.calls();
            // openUrl is shortened to "open"; another kind of call keeps its own name and so
            // cannot pass for an opened address.
            for (; opened < calls.size(); ++opened)
                log << (calls[opened].kind == "openUrl" ? "open" : calls[opened].kind) + ":" + calls[opened].target;
            for (; desktops < desktop.showDesktopCount(); ++desktops)
                log << "desktop";
            for (; boxesSeen < boxes.size(); ++boxesSeen)
                log << "box:" + boxes[boxesSeen];
            // Only a change is logged, and only the state at the end of the step: a toast shown
            // and hidden within one step leaves no entry.
            const QString shown = toast->isVisible() ? toast->text() : "-";
            if (shown != lastToast)
                log << "toast:" + shown;
            lastToast = shown;
        }
        QCOMPARE(recorder.log, expected);
        // Enter and Backspace have counters of their own; no script may lead to typed characters.
        QCOMPARE(keys.characters(), 0);
    }

    // The meeting flag (read by the network and device ticks) and its time stamp.
    void meetingFlag_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("active");
        QTest::newRow("meeting start") << QStringList{"start:81"} << true;
        // Audio alone sets the flag, without a start before it.
        QTest::newRow("meeting audio") << QStringList{"audio:81"} << true;
        // Codes 66, 29 and 99 must leave a running meeting alone, while the dictation and capture
        // keys below end it.
        QTest::newRow("menu and release keys leave it") << QStringList{"start:81", "start:66", "start:29", "start:99"} << true;
        QTest::newRow("dictation key ends it") << QStringList{"start:81", "start:4"} << false;
        QTest::newRow("capture key ends it") << QStringList{"start:81", "start:25"} << false;
        // The flag follows audio codes as well as key codes: audio with code 43 ends a meeting
        // that audio with code 81 began.
        QTest::newRow("other audio ends it") << QStringList{"audio:81", "audio:43"} << false;
        QTest::newRow("meeting end") << QStringList{"start:81", "audio:82"} << false;
    }
    void meetingFlag()
    {
        QFETCH(QStringList, script);
        QFETCH(bool, active);
        ScriptedNetworkProbe *probe = nullptr;
        ControllerParts parts;
        parts.startWorkers = false;
        parts.makeConnectThread = [&] {
            probe = new ScriptedNetworkProbe(true);
            return new ConnectThread(std::unique_ptr<NetworkProbe>(probe), 0);
        };
        MainWindow w(parts);
        // Whole seconds, so an event within the same second gives an equal stamp and the check
        // below must allow equality. The stamp is also checked in the rows where the meeting has
        // ended.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        for (const QString &step : script) {
            const QStringList f = step.split(':');
            if (f[0] == "start")
                w.OnStartRecognizeFromUsbCheckerSlot(f[1].toInt());
            else
                w.OnSendSbcFromUsbCheckerSlot(f[1].toInt(), QByteArray());
        }
        QCOMPARE(MainWindowTestPeer::meetingActive(w), active);
        QVERIFY(MainWindowTestPeer::meetingTimeStamp(w) >= before);
    }

    // The "Not a legitimate website!" box runs its own event loop; a meeting that starts
    // while it is open keeps its flag when the box closes.
    void meetingStartedWhileABoxIsOpen()
    {
        // The address is neither http nor https, so the M key leads to the box. The replaced box
        // starts a meeting from inside that call, as an event delivered by a real box's loop
        // would.
        writeSettingBool(SettingKey::IniExist, true);
        writeSettingString(SettingKey::MKeyFunction, MKeyFunction::OpenWebUrl);
        writeSettingString(SettingKey::MKeyUrl, "ftp://not-a-web-page");
        // The box callback is part of what the window is built from, so it reaches the window
        // through this pointer, which is set before the key event that opens the box.
        MainWindow *window = nullptr;
        int boxes = 0;
        ControllerParts parts;
        parts.startWorkers = false;
        parts.makeConnectThread = [] { return new ConnectThread(std::make_unique<ScriptedNetworkProbe>(true), 0); };
        parts.showInformationBox = [&](const QString &, const QString &) {
            ++boxes;
            window->OnStartRecognizeFromUsbCheckerSlot(EventCode::Meeting); // delivered by the box's loop
        };
        MainWindow w(parts);
        window = &w;
        w.OnStartRecognizeFromUsbCheckerSlot(EventCode::FunctionDown);
        // One box only: the nested meeting start must not open another.
        QCOMPARE(boxes, 1);
        // The meeting began inside the key's handling, which goes on after the box returns. If the
        // flag were cleared at that point instead of before the box, the new meeting would be
        // lost.
        QVERIFY(MainWindowTestPeer::meetingActive(w));
    }
};

// The controller and its toast widget live in this process, so the tests need a full application
// object rather than a guiless one.
QTEST_MAIN(TestRouting)
#include "test_routing.moc"
