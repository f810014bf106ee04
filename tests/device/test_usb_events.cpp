// The USB link's event handling: scripts of key events and audio under a work mode, an
// "/mkey/fun" value, an audio format, the customer routing and a network state, checked
// against the actions that come out, in order; the live recordings' slices against the
// reference decode of the whole recording; and the meeting flag and time stamp.

#include "device_actions.h"
#include "core/recognize_codes.h"
#include "device/audio_decode.h"
#include "device/usb_events.h"
#include "reference_audio.h"
#include "reference_tools.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Turns one action into the text the script rows compare against. A zero code is left out, and a
// PCM byte count follows only the kinds that carry audio, so 12 SBC frames sent live under code 4
// read "SendAudio 4 pcm=3072".
QString describe(const DeviceAction &a)
{
    QString text = QString::fromLatin1(actionName(a.kind));
    if (a.code)
        text += QStringLiteral(" %1").arg(a.code);
    // The end-of-audio send gets no size. It reads plain "SendAudio 8" when empty and gains " with
    // audio" otherwise, so a tail of sound sent along with the end shows up as a mismatch in a row
    // that expects none.
    const bool end = a.kind == DeviceAction::SendAudio && a.code == RecognizeRequestCode::EndOfAudio;
    if (end)
        text += a.pcm.isEmpty() ? QString() : QStringLiteral(" with audio");
    else if (a.kind == DeviceAction::SendAudio || a.kind == DeviceAction::SendMeetingAudio
             || a.kind == DeviceAction::DoRecognize || a.kind == DeviceAction::CustomerAudio)
        text += QStringLiteral(" pcm=%1").arg(a.pcm.size());
    return text;
}

// A live recording as the USB link ships it: its start, a slice every `perSlice` bytes of
// audio (12 SBC reports, or 4 ADPCM parts: one block), the rest on release, then its end.
// Returns the PCM of the actions of `kind` with `code`, joined.
QByteArray playRecording(UsbEventHandler &h, const DeviceContext &context, int start, int end, const QByteArray &audio,
                         int perSlice, DeviceAction::Kind kind, int code,
                         const std::function<void()> &betweenSlices = {})
{
    QByteArray joined;
    // Keeps only the PCM of the wanted kind and code. The closing SendAudio has the kind of a
    // dictation slice but another code, so it stays out of the joined audio, as do toasts and
    // starts.
    auto take = [&](const std::vector<DeviceAction> &actions) {
        for (const DeviceAction &a : actions) {
            if (a.kind == kind && a.code == code)
                joined += a.pcm;
        }
    };
    take(h.start(start, context));
    // The chunks carry the start code, not the end code. mid() shortens the last slice to what is
    // left, and a length that is an exact multiple of perSlice yields no empty slice at the end.
    for (int at = 0; at < audio.size(); at += perSlice) {
        take(h.audio(start, audio.mid(at, perSlice), context));
        // Runs after every slice, the last one included, and so also between the final audio and
        // the end event.
        if (betweenSlices)
            betweenSlices();
    }
    take(h.audio(end, QByteArray(), context));
    return joined;
}

} // namespace

// Each test function builds its own handler and context, so no recording state passes from one
// data row to the next. The members hold only audio prepared once in initTestCase() and read by
// the tests afterwards.
class TestUsbEvents : public QObject
{
    Q_OBJECT
    QByteArray m_sbc;
    // Cut to whole frames, so any offset that is a multiple of the frame size starts on a frame.
    QByteArray m_speechSbc;                  // an utterance in the mouse's SBC frames
    std::vector<int16_t> m_speechReference;  // sbcdec's decode of those frames
    QByteArray m_speechAdpcm;                // an utterance in the mouse's ADPCM blocks

    // `units` of audio in the format: real SBC frames, or raw ADPCM bytes.
    QByteArray audio(AudioFormat format, int units) const
    {
        // left() returns less than asked when the tone is too short, which would change the
        // expected sizes without any error here. The length check in initTestCase() rules that out
        // for the scripts, which ask for at most 12 frames at once.
        if (format == AudioFormat::Sbc)
            return m_sbc.left(units * refaudio::kFrameBytes);
        // Here a unit is one byte, not a block, and an unknown format takes this path too. The
        // scripts compare only sizes and order, so what the bytes decode to does not matter.
        return QByteArray(units, '\x5A');
    }

private slots:
    // Prepares the shared audio before any test runs. A failed check here makes Qt Test skip the
    // test functions, so they can rely on the lengths checked below.
    void initTestCase()
    {
        QString error;
        m_sbc = refaudio::toneSbc(1.0, &error);
        QVERIFY2(m_sbc.size() >= 40 * refaudio::kFrameBytes, qPrintable(error));

        // The external tools are checked first, so a missing one is reported by name instead of as
        // a failed conversion later.
        for (const char *tool : {"espeak-ng", "sox", "sbcenc", "sbcdec"})
            QVERIFY2(reftools::have(tool), qPrintable(QStringLiteral("%1 is missing (scripts/packages.txt)").arg(tool)));
        const QString sentence = QStringLiteral("every slice of this sentence joins the next one over the cable");
        m_speechSbc = refaudio::speechSbc(sentence, &error);
        // More than 60 frames means at least six slices of 12. The outage test needs this: it
        // drops the third and fourth slice and still has to find audio after the gap.
        QVERIFY2(m_speechSbc.size() > 60 * refaudio::kFrameBytes, qPrintable(error));
        // Integer division drops a partial last frame, keeping the input in step with the frame
        // count used for the reference below.
        m_speechSbc.truncate(m_speechSbc.size() / refaudio::kFrameBytes * refaudio::kFrameBytes);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("utterance.sbc")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_speechSbc) == m_speechSbc.size());
        // Closing flushes the buffered bytes to disk. Without it sbcdec could read a file that is
        // still short.
        file.close();
        const QString au = dir.filePath(QStringLiteral("utterance.au"));
        QVERIFY2(reftools::run(QStringLiteral("sbcdec"), {QStringLiteral("-f"), au, file.fileName()}, &error),
                 qPrintable(error));
        QVERIFY(reftools::readAuPcm(au, &m_speechReference));
        // The decoder must have returned every frame. PCM bytes per frame are halved because the
        // reference counts 16-bit samples; a missing frame would shift every later comparison.
        QCOMPARE(int(m_speechReference.size()),
                 m_speechSbc.size() / refaudio::kFrameBytes * refaudio::kPcmBytesPerFrame / 2);

        // ADPCM gets no reference from an outside tool. The slice test decodes these same blocks
        // in one go and compares the joined slices with that.
        m_speechAdpcm = refaudio::adpcmBlocks(refaudio::speechPcm(sentence, &error));
        QVERIFY2(m_speechAdpcm.size() > 20 * kAdpcmBlockBytes, qPrintable(error));
    }

    // Steps: "start:C", "audio:C[:units]", "mode:M", "fun:F", "net:up|down", "nolink",
    // "customer".
    void events_data()
    {
        // The format travels as an int, a type Qt's test table knows without registration, and is
        // cast back in events().
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        const int sbc = int(AudioFormat::Sbc);
        const int adpcm = int(AudioFormat::Adpcm);

        // Each SBC frame decodes to 256 PCM bytes, so 12 frames give 3072 and the single one 256.
        // Each chunk leaves at once with its own toast, and release sends an end that carries no
        // audio.
        QTest::newRow("live dictation") << sbc << "start:4; audio:4:12; audio:4:1; audio:8"
                                        << QStringList{"StartRecognize 4", "PreparingToast", "SendAudio 4 pcm=3072",
                                                       "RecordingToast", "SendAudio 4 pcm=256", "RecordingToast",
                                                       "SendAudio 8", "RecordingToast", "HideToast"};
        QTest::newRow("live dictation, no audio format yet")
            << int(AudioFormat::Unknown) << "start:4; audio:4:12; audio:8"
            << QStringList{"StartRecognize 4", "PreparingToast", "SendAudio 4 pcm=0", "RecordingToast", "SendAudio 8",
                           "RecordingToast", "HideToast"};
        // In this mode chunks produce toasts only and the audio waits for release. The 128 and 172
        // bytes join to 300, two 128-byte pieces and 44 bytes over; at 496 PCM bytes per piece,
        // the expected 1488 counts the remainder as a full third one.
        QTest::newRow("mode 2: the recording whole on release")
            << adpcm << "mode:2; start:4; audio:4:128; audio:4:172; audio:8"
            << QStringList{"TranslationPress", "PreparingToast", "RecordingToast", "RecordingToast", "RecordingToast",
                           "DoRecognize 11 pcm=1488", "HideToast"};
        // The second press must discard the 12 frames already held. Only the 2 later ones are
        // recognized, 2 * 256 = 512; keeping all 14 would give 3584.
        QTest::newRow("mode 2: a new press starts a new recording")
            << sbc << "mode:2; start:4; audio:4:12; start:4; audio:4:2; audio:8"
            << QStringList{"TranslationPress", "PreparingToast", "RecordingToast", "TranslationPress", "PreparingToast",
                           "RecordingToast", "RecordingToast", "DoRecognize 11 pcm=512", "HideToast"};
        QTest::newRow("any other stored mode is typing")
            << sbc << "mode:3; start:4; audio:8" << QStringList{"StartRecognize 4", "PreparingToast", "SendAudio 8",
                                                                "RecordingToast", "HideToast"};
        // The recording arrives whole with the key's release, so one audio step both recognizes it
        // and closes the windows.
        QTest::newRow("AI key") << sbc << "start:5; audio:9:12"
                                << QStringList{"RecordingToast", "OpenAiWindow", "OpenCustomer", "DoRecognize 9 pcm=3072",
                                               "HideToast", "CloseCustomer"};
        // With the customer recognizer on, the decoded audio goes out as CustomerAudio in place of
        // DoRecognize. The actions around it stay the same.
        QTest::newRow("AI key, customer recognizer")
            << adpcm << "customer; start:5; audio:9:256"
            << QStringList{"RecordingToast", "OpenAiWindow", "OpenCustomer", "CustomerAudio pcm=992", "HideToast",
                           "CloseCustomer"};
        // An empty recording skips recognition, yet the toast and the customer window must still
        // be closed.
        QTest::newRow("AI key, nothing recorded") << sbc << "start:5; audio:9"
                                                  << QStringList{"RecordingToast", "OpenAiWindow", "OpenCustomer",
                                                                 "HideToast", "CloseCustomer"};
        // Codes 7 and 29 each give a key press. The audio that follows must give nothing, because
        // this setting does not use the recording.
        QTest::newRow("M key, empty setting is enter")
            << sbc << "start:7; start:29; audio:10:12" << QStringList{"PressEnter", "PressEnter"};
        QTest::newRow("M key, backspace") << sbc << "fun:backspace; start:7; start:29"
                                          << QStringList{"PressBackspace", "PressBackspace"};
        // Two audio steps but a single DoRecognize: the empty one may hide the toast but must not
        // start a recognition.
        QTest::newRow("M key, translate") << sbc << "fun:translate; start:7; audio:10:12; audio:10"
                                          << QStringList{"TranslationPress", "RecordingToast", "HideToast",
                                                         "DoRecognize 11 pcm=3072", "HideToast"};
        QTest::newRow("M key, speech search") << adpcm << "fun:speechSearch; start:7; audio:10:128"
                                              << QStringList{"RecordingToast", "HideToast", "DoRecognize 12 pcm=496"};
        // Unlike enter and backspace, opening the address acts once for the 7 and 29 pair. The
        // voice_input setting yields no action for either code.
        QTest::newRow("M key, web address, desktop, voice input")
            << sbc << "fun:openWebUrl; start:7; start:29; fun:backHome; start:7; fun:voice_input; start:7; start:29"
            << QStringList{"OpenMKeyUrl", "ShowDesktop"};
        // Seven starts but five actions: 67 and 82 must stay silent. Code 82 has a meaning only as
        // an audio event, where it stops a meeting.
        QTest::newRow("capture, AI page and menu keys")
            << sbc << "start:25; start:31; start:33; start:66; start:80; start:67; start:82"
            << QStringList{"Capture 25", "AiKeyClick 31", "AiKeyClick 33", "MenuJump 66", "MenuJump 80"};
        // Code 43 asks for recognition 11 and code 45 for 12. Unlike the AI key, an empty
        // recording here still gives a DoRecognize, with pcm=0.
        QTest::newRow("translate and search keys")
            << sbc << "start:42; audio:43:12; start:44; audio:45:1; audio:43"
            << QStringList{"TranslationPress", "RecordingToast", "DoRecognize 11 pcm=3072", "HideToast", "RecordingToast",
                           "DoRecognize 12 pcm=256", "HideToast", "DoRecognize 11 pcm=0", "HideToast"};
        QTest::newRow("meeting") << sbc << "start:81; audio:81:12; audio:81:3; audio:82"
                                 << QStringList{"MeetingStarted", "SendMeetingAudio 81 pcm=3072",
                                                "SendMeetingAudio 81 pcm=768", "MeetingStopped"};
        // Without the link the toasts and press actions still come out, but no action carrying
        // audio does, and no end of audio is sent.
        QTest::newRow("no link: nothing decoded or sent")
            << sbc << "nolink; start:4; audio:4:12; audio:8; start:42; audio:43:12"
            << QStringList{"StartRecognize 4", "PreparingToast", "RecordingToast", "RecordingToast", "HideToast",
                           "TranslationPress", "RecordingToast", "HideToast"};
        QTest::newRow("offline: starts and chunks dropped")
            << sbc << "net:down; start:4; audio:4:12; start:81; start:7"
            << QStringList{"NetworkToast", "NetworkToast", "NetworkToast", "NetworkToast"};
        // The utterance was opened while online, so its end must go out even now. Otherwise the
        // recognizer would be left waiting for more audio.
        QTest::newRow("offline: the end still closes the utterance")
            << sbc << "start:4; net:down; audio:8" << QStringList{"StartRecognize 4", "PreparingToast", "NetworkToast",
                                                                  "SendAudio 8"};
        // The release while offline must also empty the held audio. After the network returns only
        // the new frame is recognized, 256 bytes; the 12 old frames would have made it 3328.
        QTest::newRow("offline: mode 2 recording dropped")
            << sbc << "mode:2; start:4; audio:4:12; net:down; audio:8; net:up; audio:4:1; audio:8"
            << QStringList{"TranslationPress", "PreparingToast", "RecordingToast", "NetworkToast", "RecordingToast",
                           "RecordingToast", "DoRecognize 11 pcm=256", "HideToast"};
        // Being offline blocks the recognition but not the cleanup: the meeting still stops and
        // the customer window still closes. Code 43 has nothing to close and gives only the toast.
        QTest::newRow("offline: meeting stop, AI key up, one-shots")
            << sbc << "start:81; net:down; audio:82; audio:9:12; audio:43:12"
            << QStringList{"MeetingStarted", "NetworkToast", "MeetingStopped", "NetworkToast", "CloseCustomer",
                           "NetworkToast"};
    }
    // Plays one script through a single handler, so later steps see what earlier ones left behind.
    // Setting steps change only the context and produce no actions; they take effect from the next
    // start or audio step.
    void events()
    {
        QFETCH(int, format);
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        UsbEventHandler h;
        DeviceContext context;
        context.usbAudioFormat = AudioFormat(format);
        QStringList log;
        for (const QString &step : script.split(QStringLiteral("; "))) {
            const QStringList f = step.split(':');
            std::vector<DeviceAction> actions;
            if (f[0] == "start")
                actions = h.start(f[1].toInt(), context);
            else if (f[0] == "audio")
                actions = h.audio(f[1].toInt(), f.size() > 2 ? audio(context.usbAudioFormat, f[2].toInt()) : QByteArray(),
                                  context);
            else if (f[0] == "mode")
                context.workMode = f[1].toStdString();
            else if (f[0] == "fun")
                context.mkeyFunction = f[1].toStdString();
            else if (f[0] == "net")
                context.networkUsable = f[1] == "up";
            else if (f[0] == "nolink")
                context.usbLink = false;
            else if (f[0] == "customer")
                context.customerRecognizer = true;
            else
                QFAIL(qPrintable(step));
            for (const DeviceAction &a : actions)
                log << describe(a);
        }
        QCOMPARE(log, expected);
    }

    // Chunks carry their audio decoded in the link's format.
    void chunksDecoded()
    {
        // No start event comes first: a chunk on its own must be decoded too. As the handler is
        // new, the result has to equal a separate decode of the same 12 frames.
        UsbEventHandler h;
        DeviceContext context;
        context.usbAudioFormat = AudioFormat::Sbc;
        const QByteArray raw = audio(AudioFormat::Sbc, 12);
        const std::vector<DeviceAction> actions = h.audio(EventCode::Dictation, raw, context);
        // Guards front(), which is undefined on an empty vector.
        QVERIFY(!actions.empty());
        QCOMPARE(actions.front().pcm, decodeSbc(raw));
    }

    // A whole utterance played as the link ships it: the slices joined are the decode of the
    // whole recording (sbcdec for SBC, within 16 LSB; ADPCM blocks stand alone and decode
    // exactly as the whole), with no seam every slice. A recording played before, or slices
    // of the other live recording in between, leave nothing behind in its decode.
    void slicesJoinIntoTheWholeRecording_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("earlier");     // a recording of the same kind played first
        QTest::addColumn<bool>("interleaved"); // slices of the other live recording in between
        const int sbc = int(AudioFormat::Sbc);
        const int adpcm = int(AudioFormat::Adpcm);
        const int live = int(DeviceAction::SendAudio);
        const int meeting = int(DeviceAction::SendMeetingAudio);
        QTest::newRow("dictation") << sbc << 4 << 8 << live << 4 << false << false;
        QTest::newRow("meeting") << sbc << 81 << 82 << meeting << 81 << false << false;
        // SBC decoding carries filter history from frame to frame, so a decoder left over from the
        // earlier recording would spoil the first samples of this one.
        QTest::newRow("dictation after another") << sbc << 4 << 8 << live << 4 << true << false;
        QTest::newRow("meeting after another") << sbc << 81 << 82 << meeting << 81 << true << false;
        // The two live recordings need separate decoder state. With a shared one, each slice would
        // continue from the other recording's sound and differ from the reference at its start.
        QTest::newRow("dictation with meeting slices between") << sbc << 4 << 8 << live << 4 << false << true;
        QTest::newRow("meeting with dictation slices between") << sbc << 81 << 82 << meeting << 81 << false << true;
        QTest::newRow("adpcm dictation after another") << adpcm << 4 << 8 << live << 4 << true << false;
        QTest::newRow("adpcm meeting") << adpcm << 81 << 82 << meeting << 81 << false << false;
    }
    void slicesJoinIntoTheWholeRecording()
    {
        QFETCH(int, format);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(bool, earlier);
        QFETCH(bool, interleaved);
        const bool isSbc = AudioFormat(format) == AudioFormat::Sbc;
        const QByteArray &speech = isSbc ? m_speechSbc : m_speechAdpcm;
        const int perSlice = isSbc ? 12 * refaudio::kFrameBytes : kAdpcmBlockBytes;
        std::vector<int16_t> reference = m_speechReference;
        if (!isSbc) {
            // The same decoder makes this reference, so the ADPCM rows check how slices are cut
            // and joined, not the accuracy of the decoding itself.
            const QByteArray whole = decodeAdpcmBlocks(speech);
            reference.assign(size_t(whole.size() / 2), 0);
            qFromLittleEndian<qint16>(whole.constData(), whole.size() / 2, reference.data());
        }
        UsbEventHandler h;
        DeviceContext context;
        context.usbAudioFormat = AudioFormat(format);
        const auto kindOf = DeviceAction::Kind(kind);
        // Other audio: the two-tone signal (in the format), not the utterance.
        const QByteArray other = isSbc ? m_sbc.left(30 * refaudio::kFrameBytes) : m_speechAdpcm.right(5 * kAdpcmBlockBytes);
        // This run's PCM is thrown away; it matters only for the state it may leave in the
        // handler. Thirty SBC frames go out as slices of 12, 12 and 6.
        if (earlier)
            playRecording(h, context, start, end, other, perSlice, kindOf, code);

        std::function<void()> between;
        if (interleaved) {
            // The other live recording, begun first and sent on a slice at a time.
            const bool otherIsMeeting = start == EventCode::Dictation;
            h.start(otherIsMeeting ? EventCode::Meeting : EventCode::Dictation, context);
            // otherIsMeeting is copied because its block ends before the lambda is called; the
            // variables taken by reference live until the end of the function. The offset belongs
            // to the closure and so advances from call to call.
            between = [&, otherIsMeeting, at = 0]() mutable {
                // The offset wraps, so the other audio never runs out. With 30 frames the slices
                // begin at frames 0, 12, 24, 6, 18 and then 0 again; the one at 24 holds just 6
                // frames. Each begins on a frame boundary.
                h.audio(otherIsMeeting ? EventCode::Meeting : EventCode::Dictation, other.mid(at % other.size(), perSlice),
                        context);
                at += perSlice;
            };
        }
        const QByteArray joined = playRecording(h, context, start, end, speech, perSlice, kindOf, code, between);

        // Must come before the loop: it returns on a mismatch, which keeps the reads of joined
        // within bounds.
        QCOMPARE(joined.size(), int(reference.size()) * 2);
        int worst = 0;
        int worstAt = 0;
        for (int i = 0; i < int(reference.size()); ++i) {
            // The PCM bytes are little-endian and are read as such whatever the host. The
            // subtraction is done in int, so the difference of two 16-bit samples cannot overflow.
            const int d = std::abs(qFromLittleEndian<qint16>(joined.constData() + 2 * i) - reference[size_t(i)]);
            if (d > worst) {
                worst = d;
                worstAt = i;
            }
        }
        // The position helps to tell faults apart: a worst sample near a multiple of the slice
        // length points to a seam, one at the very start to leftover state.
        QVERIFY2(worst <= 16, qPrintable(QStringLiteral("%1 LSB at sample %2").arg(worst).arg(worstAt)));
    }

    // Slices dropped while the network was down leave a gap: the slices sent after it decode
    // as a stream of their own, not on from the audio before the gap.
    void sliceAfterAnOutageStartsAfresh()
    {
        constexpr int kSlice = 12 * refaudio::kFrameBytes;
        UsbEventHandler h;
        DeviceContext context;
        context.usbAudioFormat = AudioFormat::Sbc;
        QByteArray joined;
        auto take = [&](const std::vector<DeviceAction> &actions) {
            for (const DeviceAction &a : actions) {
                if (a.kind == DeviceAction::SendAudio)
                    joined += a.pcm;
            }
        };
        take(h.start(EventCode::Dictation, context));
        for (int slice = 0; slice * kSlice < m_speechSbc.size(); ++slice) {
            // Slices 2 and 3, counted from zero, meet a dead network, so frames 24 to 47 are lost
            // while the recording itself goes on.
            context.networkUsable = slice < 2 || slice > 3;
            take(h.audio(EventCode::Dictation, m_speechSbc.mid(slice * kSlice, kSlice), context));
        }
        take(h.audio(EventCode::DictationEnd, QByteArray(), context));
        // Two separate decodes are joined, the first 24 frames and everything from frame 48, and
        // the match is exact. A decoder that ran on across the gap would differ just after it.
        QCOMPARE(joined, decodeSbc(m_speechSbc.left(2 * kSlice)) + decodeSbc(m_speechSbc.mid(4 * kSlice)));
    }

    // The meeting flag: set by the meeting's start and audio, cleared by other keys and audio
    // and by anything that ends the recording while offline; stamped with the context's time.
    void meetingFlag_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("stamp");
        // The stamp is the time of the last meeting start or audio that was accepted. Ending the
        // meeting clears the flag but leaves the stamp, hence 100 and not 110 in the rows that end
        // it.
        QTest::newRow("start") << "start:81@100" << true << 100;
        QTest::newRow("audio stamps") << "start:81@100; audio:81@130" << true << 130;
        QTest::newRow("dictation key ends it") << "start:81@100; start:4@110" << false << 100;
        QTest::newRow("release and menu keys leave it") << "start:81@100; start:29@110; start:66@120" << true << 100;
        QTest::newRow("other audio ends it") << "start:81@100; audio:45@110" << false << 100;
        QTest::newRow("offline chunk leaves it") << "start:81@100; down; audio:81@110" << true << 100;
        QTest::newRow("offline stop ends it") << "start:81@100; down; audio:82@110" << false << 100;
        // A new handler starts with the flag off and the stamp at 0, and a refused start must
        // leave both alone.
        QTest::newRow("offline start changes nothing") << "down; start:81@100" << false << 0;
    }
    void meetingFlag()
    {
        QFETCH(QString, script);
        QFETCH(bool, active);
        QFETCH(int, stamp);
        UsbEventHandler h;
        DeviceContext context;
        for (const QString &step : script.split(QStringLiteral("; "))) {
            // Handled before the split because this step has no code or time, so f[2] would be out
            // of range.
            if (step == "down") {
                context.networkUsable = false;
                continue;
            }
            // Splits at both marks: "audio:81@130" becomes "audio", "81" and "130". The time is
            // set before the event is sent, since the handler stamps from the context.
            const QStringList f = step.split(QRegularExpression("[:@]"));
            context.now = f[2].toLongLong();
            if (f[0] == "start")
                h.start(f[1].toInt(), context);
            else
                h.audio(f[1].toInt(), QByteArray(), context);
        }
        QCOMPARE(h.meetingActive(), active);
        QCOMPARE(h.meetingTimeStamp(), qint64(stamp));
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestUsbEvents)
#include "test_usb_events.moc"
