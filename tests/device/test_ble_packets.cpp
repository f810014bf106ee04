// The Bluetooth LE notification handling: identity blocks, key events by work mode and M-key
// function, chunking of live and meeting audio (a whole utterance of real speech checked against
// sbcdec), offline closing, link loss and the audio cap.

#include "ble_mouse.h"
#include "device_actions.h"
#include "core/recognize_codes.h"
#include "device/audio_decode.h"
#include "device/ble_packets.h"
#include "reference_audio.h"
#include "reference_tools.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using blemouse::control;
using blemouse::identity;

// The four packets of a maker block.
QList<QByteArray> makerBlock(char battery = 75)
{
    QByteArray model("M8Pro.");
    // The battery level is one raw byte after the dot, so 75 goes in as a single byte and not as
    // the digits "75". makerIdentity() reads its 42 back from this place.
    model += battery;
    // The first packet carries eight letters and six binary bytes, which the finished serial
    // number separates: the letters come first, then the model without its dot, then the date, and
    // the six bytes last, written as hex.
    return {identity(QByteArray("TALVEROS") + QByteArray::fromHex("112233445566")), identity(model),
            identity("20240712"), identity("tail")};
}

// The fill byte runs from 0x10 to 0x4F and repeats after 64 frames. Neighbouring frames therefore
// differ, and no frame begins with 0x9C, the SBC sync byte, so these frames are not taken for SBC.
QByteArray adpcmFrame(int n) { return QByteArray(128, char(0x10 + n % 64)); }

QByteArray frames(int from, int count)
{
    QByteArray raw;
    for (int i = from; i < from + count; ++i)
        raw += adpcmFrame(i);
    return raw;
}

// Turns an action into the text the rows of road_data() compare. A code of 0 and empty audio are
// left out, so "SendAudio 8" is an action without sound. One 128-byte ADPCM frame decodes to 496
// bytes of PCM: 2480 bytes print as frames=5. The division rounds down, so a fraction of a frame
// would not show.
QString describe(const DeviceAction &a)
{
    QString text = QString::fromLatin1(actionName(a.kind));
    if (a.code)
        text += QStringLiteral(" %1").arg(a.code);
    if (!a.pcm.isEmpty())
        text += QStringLiteral(" frames=%1").arg(a.pcm.size() / 496);
    // The command is printed in hex and the argument in decimal, even when it is 0, as in
    // "WriteCommand 3 0x94 0".
    if (a.kind == DeviceAction::WriteCommand)
        text += QStringLiteral(" 0x%1 %2").arg(a.command, 0, 16).arg(a.argument);
    return text;
}

// One handler and one context live through a whole row, so a step sees whatever the earlier steps
// left behind. The context is passed afresh with each packet, which lets a mode or network change
// take effect between two packets.
struct Script {
    BlePacketHandler handler;
    DeviceContext context;
    QStringList log;
    int nextFrame = 0;

    void send(const QByteArray &p)
    {
        for (const DeviceAction &a : handler.handle(p, context))
            log << describe(a);
    }
    void sendFrames(int n)
    {
        // The frame number runs on from call to call: "f3; bat; f3" sends frames 0 to 5, not 0 to
        // 2 twice.
        for (int i = 0; i < n; ++i)
            send(adpcmFrame(nextFrame++));
    }
};

} // namespace

class TestBlePackets : public QObject
{
    Q_OBJECT

private slots:
    void codecFollowsEveryFrame()
    {
        BlePacketHandler h;
        QByteArray sbc = QByteArray::fromHex("9C310C") + QByteArray(125, '\0');
        h.handle(sbc, {});
        QCOMPARE(h.audioFormat(), AudioFormat::Sbc);
        // Only the third byte changes, from 0x0C to 0x0D, and that alone makes the frame ADPCM.
        // The format is judged anew for each frame, so an earlier SBC frame does not fix it for
        // the rest of the link.
        sbc[2] = char(0x0D);
        h.handle(sbc, {});
        QCOMPARE(h.audioFormat(), AudioFormat::Adpcm);
    }

    void makerIdentity_data()
    {
        QTest::addColumn<QList<QByteArray>>("before");
        QTest::newRow("from the start") << QList<QByteArray>();
        // A block joined midway or after a plain packet must not leave the list out of step.
        QTest::newRow("plain packet first") << QList<QByteArray>{identity("ABCDEFGH")};
        // Three packets without the opening one: if the handler merely counted to four, the first
        // packet of the next block would complete this one and shift all that follow.
        QTest::newRow("joined at the second packet") << makerBlock().mid(1);
        QTest::newRow("broken off after two") << makerBlock().mid(0, 2);
    }
    void makerIdentity()
    {
        QFETCH(QList<QByteArray>, before);
        BlePacketHandler h;
        for (const QByteArray &p : before)
            QVERIFY(h.handle(p, {}).empty());
        const QList<QByteArray> block = makerBlock(42);
        h.handle(block[0], {});
        h.handle(block[1], {});
        // The battery level is known as soon as the second packet is in, while the serial number
        // stays empty until the fourth. A half-received block must not show a partial serial
        // number.
        QCOMPARE(h.battery(), 42);
        QVERIFY(h.serialNumber().isEmpty());
        h.handle(block[2], {});
        h.handle(block[3], {});
        QCOMPARE(h.serialNumber(), QStringLiteral("\n\nTALVEROSM8Pro20240712112233445566"));
        // Repeated blocks keep the list bounded and the text right.
        for (int i = 0; i < 10; ++i)
            for (const QByteArray &p : block)
                h.handle(p, {});
        // Ten more blocks bring 40 more packets. The stored values may not grow with them, since a
        // mouse that repeats its identity would otherwise fill memory for as long as it is
        // connected.
        QVERIFY(h.identityValues() <= BlePacketHandler::kMakerBlockValues);
        QCOMPARE(h.serialNumber(), QStringLiteral("\n\nTALVEROSM8Pro20240712112233445566"));
    }

    // Each row: a script of notifications and context changes, and the actions it gives.
    void road_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        const QString plain = QStringLiteral("id8B; ");
        // The 18 frames leave as 5 + 6 + 6 while the key is held, each chunk preceded by a
        // RecordingToast, and the release sends the one left over. "SendAudio 8" then closes the
        // recognition, so it has to come after the last audio.
        QTest::newRow("live dictation in chunks of six")
            << "down21; f18; up22"
            << QStringList{"StartRecognize 4", "PreparingToast", "RecordingToast", "SendAudio 4 frames=5",
                           "RecordingToast", "SendAudio 4 frames=6", "RecordingToast", "SendAudio 4 frames=6",
                           "SendAudio 4 frames=1", "SendAudio 8", "HideToast"};
        // Other notifications between the frames neither hold a chunk back nor send it early.
        QTest::newRow("live chunks: battery reports and odd packets before the first frame")
            << "down21; bat; bat; bat; bat; bat; odd; f12; up22"
            << QStringList{"StartRecognize 4", "PreparingToast", "RecordingToast", "SendAudio 4 frames=5",
                           "RecordingToast", "SendAudio 4 frames=6", "SendAudio 4 frames=1", "SendAudio 8",
                           "HideToast"};
        // The six frames before the last group are split 3 + 3 by other packets, yet the first
        // chunk still closes at the fifth frame. The second closes at the eleventh, and the
        // twelfth waits for the release.
        QTest::newRow("live chunks: other packets between the frames")
            << "down21; f3; bat; odd; f3; bat; odd; odd; f6; up22"
            << QStringList{"StartRecognize 4", "PreparingToast", "RecordingToast", "SendAudio 4 frames=5",
                           "RecordingToast", "SendAudio 4 frames=6", "SendAudio 4 frames=1", "SendAudio 8",
                           "HideToast"};
        QTest::newRow("voice input chunks: battery reports before the first frame")
            << "funvoice_input; down27; bat; bat; bat; bat; bat; f6; up28"
            << QStringList{"StartRecognize 4", "PreparingToast", "RecordingToast", "SendAudio 4 frames=5",
                           "SendAudio 4 frames=1", "SendAudio 8", "HideToast"};
        QTest::newRow("meeting chunks: battery reports before the first frame")
            << "down9A; bat; bat; bat; bat; bat; odd; f8; up9B"
            << QStringList{"MeetingStarted", "SendMeetingAudio 81 frames=5", "SendMeetingAudio 81 frames=3",
                           "MeetingStopped"};
        // In mode 2 the same key collects instead of streaming: nothing is sent during the 18
        // frames, and the release hands over the whole recording at once.
        QTest::newRow("whole recording in mode 2")
            << "mode2; down21; f18; up22"
            << QStringList{"TranslationPress", "PreparingToast", "DoRecognize 6 frames=18", "HideToast"};
        // The start is acknowledged to the mouse with command 0x93 and the stop with 0x94, the
        // latter after the audio has been closed. Two frames are too few for a chunk, so they go
        // out only on release and no RecordingToast appears.
        QTest::newRow("8B serial: recording start and stop")
            << plain + "down53; f2; up54"
            << QStringList{"StartRecognize 4", "PreparingToast", "WriteCommand 3 0x93 1", "SendAudio 4 frames=2",
                           "SendAudio 8", "HideToast", "WriteCommand 3 0x94 0"};
        QTest::newRow("0x53 without the 8B serial") << "down53; f2" << QStringList{};
        QTest::newRow("M key enter: nothing on press, Enter on up and release")
            << "funenter; down27; up28; up29" << QStringList{"PressEnter", "PressEnter"};
        QTest::newRow("M key empty setting: Enter only on release")
            << "down27; up28; up29" << QStringList{"PressEnter"};
        // Mode 2 makes key 0x21 record in one piece, but it has no say over the M key: with
        // voice_input the six frames still go out as 5 + 1.
        QTest::newRow("M key voice input streams in either mode")
            << "funvoice_input; mode2; down27; f6; up28"
            << QStringList{"StartRecognize 4", "PreparingToast", "RecordingToast", "SendAudio 4 frames=5",
                           "SendAudio 4 frames=1", "SendAudio 8", "HideToast"};
        QTest::newRow("M key translate") << "funtranslate; down27; f3; up28"
                                         << QStringList{"TranslationPress", "RecordingToast", "DoRecognize 6 frames=3",
                                                        "HideToast"};
        QTest::newRow("AI key opens no page") << "down23; f2; up24"
                                              << QStringList{"RecordingToast", "OpenCustomer", "DoRecognize 5 frames=2",
                                                             "HideToast", "CloseCustomer"};
        // The first press of the search key brings no audio, so its release gives no action at
        // all. The second brings one frame and ends in DoRecognize. The two RecordingToast entries
        // in a row come from these two presses.
        QTest::newRow("translate and search keys")
            << "down2A; f2; up2B; down2C; up2D; down2C; f1; up2D"
            << QStringList{"TranslationPress", "TranslateToast", "DoRecognize 6 frames=2", "HideToast", "RecordingToast",
                           "RecordingToast", "DoRecognize 12 frames=1", "HideToast"};
        QTest::newRow("meeting chunks every six notifications")
            << "down9A; f8; up9B"
            << QStringList{"MeetingStarted", "SendMeetingAudio 81 frames=5", "SendMeetingAudio 81 frames=3",
                           "MeetingStopped"};
        // The four frames recorded before the meeting must count neither as its audio nor towards
        // its first chunk. If they did, the first chunk would close early or carry foreign sound
        // instead of holding exactly the five new frames.
        QTest::newRow("meeting audio starts at its start")
            << "mode2; down21; f4; up22; mode1; down9A; f6; up9B"
            << QStringList{"TranslationPress", "PreparingToast", "DoRecognize 6 frames=4", "HideToast", "MeetingStarted",
                           "SendMeetingAudio 81 frames=5", "SendMeetingAudio 81 frames=1", "MeetingStopped"};
        // Codes print in decimal, so event 0x42 shows as 66, while events 0x31 and 0x25 carry the
        // codes 31 and 25. The DPI byte 0xFE is read as signed and gives -2. Events 0x33 and 0x43
        // give nothing.
        QTest::newRow("0x33 unhandled, 0x31, capture, DPI, menu")
            << "down33; down31; down25; dpi; down42; down43"
            << QStringList{"AiKeyClick 31", "Capture 25", "DpiChange -2", "MenuJump 66"};
        QTest::newRow("offline: starts dropped") << "offline; down21; f3; down9A"
                                                 << QStringList{"NetworkToast", "NetworkToast"};
        // Key-ups while offline close what their key-down opened.
        QTest::newRow("offline: dictation end still closes")
            << "down21; f2; offline; up22"
            << QStringList{"StartRecognize 4", "PreparingToast", "NetworkToast", "SendAudio 8"};
        QTest::newRow("offline: voice input end still closes")
            << "funvoice_input; down27; offline; up28"
            << QStringList{"StartRecognize 4", "PreparingToast", "NetworkToast", "SendAudio 8"};
        QTest::newRow("offline: meeting stop still stops")
            << "down9A; f2; offline; up9B" << QStringList{"MeetingStarted", "NetworkToast", "MeetingStopped"};
        // The second release, sent once the network is back, gives nothing. This shows that the
        // two frames were thrown away at the first release and not kept for later.
        QTest::newRow("offline: one-shot recording discarded")
            << "down2A; f2; offline; up2B; online; up2B"
            << QStringList{"TranslationPress", "TranslateToast", "NetworkToast"};
        QTest::newRow("offline: AI key up closes the customer recognizer")
            << "down23; offline; up24" << QStringList{"RecordingToast", "OpenCustomer", "NetworkToast", "CloseCustomer"};
        QTest::newRow("offline: 8B recording stop closes and acknowledges")
            << plain + "down53; offline; up54"
            << QStringList{"StartRecognize 4", "PreparingToast", "WriteCommand 3 0x93 1", "NetworkToast", "SendAudio 8",
                           "WriteCommand 3 0x94 0"};
        // When the link goes, the two frames not yet sent are dropped, but the recognition that
        // was opened still gets its closing "SendAudio 8". A mode 2 recording has opened nothing,
        // so there the loss gives no action.
        QTest::newRow("link lost mid-dictation") << "down21; f2; lost"
                                                 << QStringList{"StartRecognize 4", "PreparingToast", "SendAudio 8"};
        QTest::newRow("link lost mid-meeting") << "down9A; f2; lost" << QStringList{"MeetingStarted", "MeetingStopped"};
        QTest::newRow("link lost, nothing open") << "mode2; down21; f2; lost"
                                                 << QStringList{"TranslationPress", "PreparingToast"};
    }
    void road()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        Script s;
        for (QString step : script.split(QStringLiteral("; "))) {
            if (step == QLatin1String("id8B")) {
                s.send(identity(QByteArray::fromHex("8B01020304050607")));
            } else if (step.startsWith(QLatin1String("down")) || step.startsWith(QLatin1String("up"))) {
                // Event codes are written in hex after the word: "up2B" drops two characters and
                // "down2A" four.
                s.send(control(step.mid(step.startsWith(QLatin1String("up")) ? 2 : 4).toInt(nullptr, 16)));
            } else if (step.startsWith(QLatin1String("fun"))) {
                // This test has to come before the one for "f": "funenter" also begins with f and
                // would be read there as a frame count of 0, leaving the setting unchanged without
                // any failure.
                s.context.mkeyFunction = step.mid(3).toStdString();
            } else if (step.startsWith(QLatin1String("f"))) {
                s.sendFrames(step.mid(1).toInt());
            } else if (step.startsWith(QLatin1String("mode"))) {
                s.context.workMode = step.mid(4).toStdString();
            } else if (step == QLatin1String("offline") || step == QLatin1String("online")) {
                s.context.networkUsable = step == QLatin1String("online");
            } else if (step == QLatin1String("bat")) {
                s.send(control(0x55, 80));
            } else if (step == QLatin1String("odd")) {
                // The packet begins with the SBC sync byte but is only 20 bytes long, so it checks
                // that the first byte alone does not make a packet audio.
                s.send(QByteArray(20, '\x9C'));
            } else if (step == QLatin1String("dpi")) {
                s.send(control(0x2E, 0, 0xFE));
            } else if (step == QLatin1String("lost")) {
                for (const DeviceAction &a : s.handler.linkLost(s.context))
                    s.log << describe(a);
                // After a lost link no key may still count as held and no audio may remain, or the
                // next connection would begin in the middle of an old recording.
                QVERIFY(!s.handler.dictationActive() && !s.handler.meetingActive() && !s.handler.functionKeyActive());
                QVERIFY(s.handler.audioBuffer().isEmpty());
            } else {
                // An unknown step fails the row, so a misspelt step cannot pass as one that does
                // nothing.
                QFAIL(qPrintable(step));
            }
        }
        QCOMPARE(s.log, expected);
    }

    void chunksCarryTheirFramesDecoded()
    {
        Script s;
        s.send(control(0x21));
        std::vector<DeviceAction> last;
        for (int i = 0; i < 5; ++i)
            last = s.handler.handle(adpcmFrame(i), s.context);
        // The fifth frame fills the first chunk, and its SendAudio is the last action returned,
        // after the RecordingToast. Decoding the same five frames in one go must give identical
        // bytes, which also checks their order.
        QCOMPARE(last.back().pcm, decodeAdpcmBlocks(frames(0, 5)));
    }

    // A whole utterance of real speech as the mouse sends it (four SBC frames a notification),
    // with battery reports and packets of other lengths in between: the chunks sent on while
    // the key is held join into one stream that matches sbcdec's decoding of the same frames,
    // sample for sample (no gap, no seam where a chunk begins).
    void chunkedSpeechMatchesReferenceDecoder_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        // Kind and code together pick out the audio: the closing action of a dictation is also a
        // SendAudio, but with code 8, and take() must leave it out.
        QTest::newRow("live dictation") << 0x21 << 0x22 << int(DeviceAction::SendAudio) << 4;
        QTest::newRow("meeting") << 0x9A << 0x9B << int(DeviceAction::SendMeetingAudio) << 81;
    }
    void chunkedSpeechMatchesReferenceDecoder()
    {
        QFETCH(int, start);
        QFETCH(int, stop);
        QFETCH(int, kind);
        QFETCH(int, code);
        for (const char *tool : {"espeak-ng", "sox", "sbcenc", "sbcdec"})
            QVERIFY2(reftools::have(tool), qPrintable(QStringLiteral("%1 is missing (scripts/packages.txt)").arg(tool)));
        constexpr int kNotification = BlePacketHandler::kAudioFrameBytes;
        QString error;
        QByteArray sbc = refaudio::speechSbc(QStringLiteral("every chunk of this sentence joins the next one"), &error);
        // More than 60 notifications are needed so that many chunk borders and many foreign
        // packets fall within the speech. With 61 of them, ten chunks leave while the key is held.
        QVERIFY2(sbc.size() > 60 * kNotification, qPrintable(error));
        // A remainder shorter than a notification would not be taken as audio by the handler, yet
        // sbcdec would decode it, and the two results would differ in length.
        sbc.truncate(sbc.size() / kNotification * kNotification);

        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("utterance.sbc")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(sbc) == sbc.size());
        file.close();
        const QString au = dir.filePath(QStringLiteral("utterance.au"));
        QVERIFY2(reftools::run(QStringLiteral("sbcdec"), {QStringLiteral("-f"), au, file.fileName()}, &error),
                 qPrintable(error));
        std::vector<int16_t> reference;
        QVERIFY(reftools::readAuPcm(au, &reference));
        // Dividing by 2 turns PCM bytes into 16-bit samples. A reference that sbcdec cut short
        // would be caught here and not blamed on the handler.
        QCOMPARE(int(reference.size()), sbc.size() / refaudio::kFrameBytes * refaudio::kPcmBytesPerFrame / 2);

        BlePacketHandler h;
        const DeviceContext context;
        QByteArray stream;
        int chunks = 0;
        auto take = [&](const std::vector<DeviceAction> &actions) {
            for (const DeviceAction &a : actions) {
                if (a.kind == DeviceAction::Kind(kind) && a.code == code) {
                    stream += a.pcm;
                    ++chunks;
                }
            }
        };
        take(h.handle(control(start), context));
        for (int at = 0, n = 0; at < sbc.size(); at += kNotification, ++n) {
            // Battery reports go in before notifications 3, 10, 17 and so on, odd packets before
            // 5, 16, 27. As neither step matches the chunk length of six, they fall at changing
            // places within the chunks.
            if (n % 7 == 3)
                take(h.handle(control(0x55, 80), context));
            if (n % 11 == 5)
                take(h.handle(QByteArray(20, '\0'), context));
            take(h.handle(sbc.mid(at, kNotification), context));
        }
        // Taken before the key is released, because the release may add one more chunk with the
        // remaining frames.
        const int chunksWhileHeld = chunks;
        take(h.handle(control(stop), context));

        // Equal length rules out lost or doubled audio, and it also keeps the loop below from
        // reading past the end of the stream.
        QCOMPARE(stream.size(), int(reference.size()) * 2);
        int worst = 0;
        int worstAt = 0;
        for (int i = 0; i < int(reference.size()); ++i) {
            const int d = std::abs(qFromLittleEndian<qint16>(stream.constData() + 2 * i) - reference[size_t(i)]);
            if (d > worst) {
                worst = d;
                worstAt = i;
            }
        }
        // The two decoders may round differently, so a deviation of up to 16 steps of the 16-bit
        // scale is accepted. The message names the worst sample, which tells whether it lies at a
        // chunk border.
        QVERIFY2(worst <= 16, qPrintable(QStringLiteral("%1 LSB at sample %2").arg(worst).arg(worstAt)));
        // Sent on while the key is held: the first chunk after five frames, then every six.
        QCOMPARE(chunksWhileHeld, (sbc.size() / kNotification + 1) / BlePacketHandler::kFlushEvery);
    }

    // Battery answers and reports show the mouse alive, whatever the network.
    void batteryAnswersAlwaysTaken_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("answer") << 0x00;
        QTest::newRow("report") << 0x55;
    }
    void batteryAnswersAlwaysTaken()
    {
        QFETCH(int, code);
        BlePacketHandler h;
        h.noteBatteryQuery();
        h.noteBatteryQuery();
        DeviceContext offline;
        offline.networkUsable = false;
        // No action at all may come out, not even the NetworkToast that a key press gives offline.
        // One answer also clears both outstanding queries, rather than counting down by one.
        QVERIFY(h.handle(control(code, 33), offline).empty());
        QCOMPARE(h.battery(), 33);
        QCOMPARE(h.batteryQueries(), 0);
    }

    void bufferCappedAtDecodableLength_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("adpcm") << adpcmFrame(1);
        QTest::newRow("sbc") << QByteArray::fromHex("9C310C") + QByteArray(125, '\0');
    }
    void bufferCappedAtDecodableLength()
    {
        QFETCH(QByteArray, frame);
        BlePacketHandler h;
        DeviceContext mode2;
        // Mode 2 keeps the whole recording until release, so the buffer really grows; in live
        // dictation it would be sent on in chunks.
        mode2.workMode = "2";
        h.handle(control(0x21), mode2);
        const int cap = BlePacketHandler::rawAudioCap(frame.startsWith("\x9C\x31\x0C") ? AudioFormat::Sbc
                                                                                          : AudioFormat::Adpcm,
                                                      frame);
        // This does more than hide the warning: QTest fails the test if the message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("longer than can be decoded"));
        // Sends at least ten frames more than the cap has room for, so the limit is certainly
        // reached.
        for (int i = 0; i <= cap / 128 + 10; ++i)
            h.handle(frame, mode2);
        QVERIFY(h.audioBuffer().size() <= cap);
        // Together with the line above, this places the end within one frame of the cap: audio is
        // refused only when a further frame would no longer fit, not much earlier.
        QVERIFY(h.audioBuffer().size() > cap - 128);
        QCOMPARE(decodeDeviceAudio(h.audioFormat(), h.audioBuffer().left(cap - 128)).size() < kMaxDecodedPcmBytes, true);
        // Cleared by the next key down.
        h.handle(control(0x21), mode2);
        QVERIFY(h.audioBuffer().isEmpty());
    }
};

// The class is declared in a source file, so its moc output has to be included below it, or the
// test slots would not be found.
QTEST_GUILESS_MAIN(TestBlePackets)
#include "test_ble_packets.moc"
