// The USB link against a scripted hidapi: report scripts in, signals and command bytes out.

#include "fake_hidapi.h"
#include "mouse_reports.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "device/hid_presence.h"
#include "device/usb_check_thread.h"

#include <QFile>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>

#include <chrono>
#include <iterator>
#include <memory>

namespace {

using namespace mouse;

// The log text of the report that play() adds to each script. No script may use the DPI value 119
// itself, or play() would take that for the end.
const QString kSentinel = QStringLiteral("dpi:119");
const std::string kReceiverPath = "/dev/hidraw7";

// The four info reports of a maker device.
QList<QByteArray> makerInfo(char battery = 75)
{
    QByteArray first("TALVEROS");
    first += QByteArray::fromHex("112233445566");
    QByteArray second("M8Pro.");
    second += battery;
    // As in the Bluetooth identity, the second report holds the battery level and the serial
    // number needs all four, so tests can leave out single reports to see what still arrives.
    return {infoReport(first), infoReport(second), infoReport("20240712"), infoReport("tail")};
}

const QByteArray kUnplug; // an empty step: the read fails

QList<QByteArray> times(int n, const QByteArray &report)
{
    QList<QByteArray> list;
    for (int i = 0; i < n; ++i)
        list << report;
    return list;
}

// A block consists of the parts 0 to 3 with 32 bytes of audio each, 128 in all. Listing the part
// numbers lets a row lose a part, as in {0, 1, 3}, or begin in the middle of a block.
QList<QByteArray> adpcmParts(std::initializer_list<int> parts)
{
    QList<QByteArray> list;
    for (int p : parts)
        list << adpcmReport(p);
    return list;
}

QString hex(const fakehid::Bytes &bytes)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())).toHex());
}

// Lists the commands in the order they were written, so comparing the whole list also checks that
// order.
QStringList hexWrites()
{
    QStringList list;
    for (const fakehid::Bytes &w : fakehid::writes())
        list << hex(w);
    return list;
}

// A command is ten bytes: 0x0A, the three given values, then zeros. commandBytes() compares one
// result with a literal string, so a mistake in this helper cannot hide on both sides of a
// comparison.
QString command(int d1, int d2, int d3)
{
    QByteArray c(10, '\0');
    c[0] = 0x0A;
    c[1] = char(d1);
    c[2] = char(d2);
    c[3] = char(d3);
    return QString::fromLatin1(c.toHex());
}

} // namespace

// Gives the tests the link's own lock and its maker flag, which
// makerFlagChangesUnderTheSerialLock() needs to stop the reader at one exact point.
struct UsbCheckThreadTestPeer {
    static QReadWriteLock &serialLock(UsbCheckThread &link) { return link.m_serialLock; }
    static bool makerLayout(UsbCheckThread &link) { return link.m_makerLayout.load(); }
};

class TestUsbCheckThread : public QObject {
    Q_OBJECT

    std::unique_ptr<UsbCheckThread> m_link;
    // Both lists are touched only on the test's thread. The link emits on its reader thread and
    // this object lives on the other, so Qt queues the signals and they arrive only while the test
    // runs its event loop, as QTest::qWaitFor does.
    QStringList m_log;
    QList<QByteArray> m_payloads;

    // Starts the link and waits until it has opened the receiver (its first two writes).
    bool startLink()
    {
        m_link = std::make_unique<UsbCheckThread>();
        // The signals are connected before the thread starts, so none can be missed.
        connect(m_link.get(), &UsbCheckThread::StartRecognizeFromUsbCheckerSignal, this,
                [this](int code) { m_log << QStringLiteral("start:%1").arg(code); });
        connect(m_link.get(), &UsbCheckThread::SendSbcFromUsbCheckerSignal, this, [this](int code, QByteArray audio) {
            m_log << QStringLiteral("audio:%1:%2").arg(code).arg(audio.size());
            m_payloads << audio;
        });
        connect(m_link.get(), &UsbCheckThread::signal_DPIChange, this,
                [this](int dpi) { m_log << QStringLiteral("dpi:%1").arg(dpi); });
        m_link->start();
        // The two writes prove that the device is open. Without this wait a test could send
        // commands while there is still no device, and they would be lost.
        return QTest::qWaitFor([] { return fakehid::writes().size() >= 2; }, 10000);
    }

    // Feeds a script, then a sentinel report; returns the signals that came before the sentinel.
    QStringList play(const QList<QByteArray> &script)
    {
        for (const QByteArray &step : script) {
            if (step.isEmpty())
                fakehid::pushReadError();
            else
                push(step);
        }
        // The reader takes reports in order and the queued signals keep that order. Once the
        // sentinel is in the log, everything the script caused is there too, so no fixed waiting
        // time is needed, even for a script that should give no signal.
        const QByteArray sentinel = deviceEvent(DeviceEventCode::DpiChanged, 0, 119);
        push(sentinel);
        if (!QTest::qWaitFor([this] { return m_log.contains(kSentinel); }, 20000))
            return QStringList{"sentinel never arrived"} + m_log;
        QStringList log = m_log;
        log.removeOne(kSentinel);
        // Only the log is emptied for the next call. The payloads stay, and a test that wants the
        // first payload of a later script must clear them itself.
        m_log.clear();
        return log;
    }

private slots:
    void init()
    {
        fakehid::reset();
        fakehid::setDevices({fakehid::Device{kReceiverPath}});
        // The settings file outlives a test, so without this the M key function of one row would
        // still apply in the next test.
        QFile::remove(dataFilePath("setting.ini"));
        m_log.clear();
        m_payloads.clear();
    }

    void cleanup()
    {
        if (!m_link)
            return;
        // A test that has already stopped its link comes through here too; stopping again and
        // waiting for a finished thread returns at once. A failed wait must not reach the reset
        // below, because Qt aborts the program when a running QThread is destroyed.
        m_link->stop();
        if (!m_link->wait(10000)) {
            (void)m_link.release(); // still running: leave it rather than hang here
            QFAIL("the reader did not stop");
        }
        m_link.reset();
        // hidapi allows one call at a time on a device; the link's lock must see to that.
        QCOMPARE(fakehid::overlappingCalls(), 0);
    }

    void reportScripts_data()
    {
        QTest::addColumn<QString>("mkeyFunction");
        QTest::addColumn<QList<QByteArray>>("script");
        QTest::addColumn<QStringList>("expected");

        const QString enter = "enter";
        // An SBC report holds 33 bytes of audio and a live chunk 12 reports, or 396 bytes. The 25
        // reports leave as 12 + 12 + 1; the last 33 bytes go out on release, followed by the empty
        // "audio:8:0" that ends the dictation.
        QTest::newRow("dictation, 25 SBC reports")
            << enter << (QList<QByteArray>{deviceEvent(0x21)} + times(25, fillerSbcReport()) + QList<QByteArray>{deviceEvent(0x22)})
            << QStringList{"start:4", "audio:4:396", "audio:4:396", "audio:4:33", "audio:8:0"};
        QTest::newRow("dictation without audio")
            << enter << QList<QByteArray>{deviceEvent(0x21), deviceEvent(0x22)} << QStringList{"start:4", "audio:8:0"};
        // ADPCM goes out block by block, 128 bytes each. The last two parts are sent on release as
        // 64 bytes although their block is not full.
        QTest::newRow("dictation, ADPCM in sequence")
            << enter
            << (QList<QByteArray>{deviceEvent(0x21)} + adpcmParts({0, 1, 2, 3, 0, 1, 2, 3, 0, 1}) + QList<QByteArray>{deviceEvent(0x22)})
            << QStringList{"start:4", "audio:4:128", "audio:4:128", "audio:4:64", "audio:8:0"};
        // The parts 0 and 1 of the broken block are dropped when part 3 follows them. Sending on
        // starts again at the next part 0, so the receiver never gets a block put together from
        // two.
        QTest::newRow("dictation, ADPCM part 2 lost")
            << enter
            << (QList<QByteArray>{deviceEvent(0x21)} + adpcmParts({0, 1, 3, 0, 1, 2, 3, 0, 1}) + QList<QByteArray>{deviceEvent(0x22)})
            << QStringList{"start:4", "audio:4:128", "audio:4:64", "audio:8:0"};
        QTest::newRow("AI key, ADPCM part 2 lost: only that block is dropped")
            << enter
            << (QList<QByteArray>{deviceEvent(0x23)} + adpcmParts({0, 1, 2, 3, 0, 1, 3, 0, 1, 2, 3}) + QList<QByteArray>{deviceEvent(0x24)})
            << QStringList{"start:5", "audio:9:256"};
        QTest::newRow("AI key, ADPCM part 0 restarts a broken block")
            << enter << (QList<QByteArray>{deviceEvent(0x23)} + adpcmParts({0, 1, 0, 1, 2, 3}) + QList<QByteArray>{deviceEvent(0x24)})
            << QStringList{"start:5", "audio:9:128"};
        // Parts 2 and 3 have no beginning and are skipped; collecting starts at part 0. Otherwise
        // every later block would be shifted by 64 bytes.
        QTest::newRow("AI key, ADPCM recording starting mid-block")
            << enter << (QList<QByteArray>{deviceEvent(0x23)} + adpcmParts({2, 3, 0, 1, 2, 3}) + QList<QByteArray>{deviceEvent(0x24)})
            << QStringList{"start:5", "audio:9:128"};
        // Another key's event mid-block costs a held recording nothing; a stream the mouse
        // begins anew at part 0 breaks the block, and the blocks stay aligned.
        QTest::newRow("AI key, another key's event mid-block")
            << enter
            << (QList<QByteArray>{deviceEvent(0x23)} + adpcmParts({0, 1}) + QList<QByteArray>{deviceEvent(0x31)}
                + adpcmParts({2, 3, 0, 1, 2, 3}) + QList<QByteArray>{deviceEvent(0x24)})
            << QStringList{"start:5", "start:31", "audio:9:256"};
        QTest::newRow("AI key, the stream begun anew after another key's event")
            << enter
            << (QList<QByteArray>{deviceEvent(0x23)} + adpcmParts({0, 1}) + QList<QByteArray>{deviceEvent(0x31)}
                + adpcmParts({0, 1, 2, 3}) + QList<QByteArray>{deviceEvent(0x24)})
            << QStringList{"start:5", "start:31", "audio:9:128"};
        // The AI key collects across the dictation: its 12 parts make three blocks, 384 bytes. The
        // dictation starts in the middle of a block, so it skips parts 2 and 3, sends one full
        // block of 128 and, on release, the two parts it has of the next. Each recording thus
        // keeps its own place in the stream.
        QTest::newRow("AI key held over a dictation, ADPCM")
            << enter
            << (QList<QByteArray>{deviceEvent(0x23)} + adpcmParts({0, 1}) + QList<QByteArray>{deviceEvent(0x21)}
                + adpcmParts({2, 3, 0, 1, 2, 3, 0, 1}) + QList<QByteArray>{deviceEvent(0x22)} + adpcmParts({2, 3})
                + QList<QByteArray>{deviceEvent(0x24)})
            << QStringList{"start:5", "start:4", "audio:4:128", "audio:4:64", "audio:8:0", "audio:9:384"};
        // An AI key release is reported even without audio, since its start was reported and has
        // to be closed. The translate key in the next row reports no end in the same case.
        QTest::newRow("AI key without audio") << enter << QList<QByteArray>{deviceEvent(0x23), deviceEvent(0x24)}
                                              << QStringList{"start:5", "audio:9:0"};
        QTest::newRow("translate key without audio") << enter << QList<QByteArray>{deviceEvent(0x2A), deviceEvent(0x2B)}
                                                     << QStringList{"start:42"};
        // The 30 reports leave as 12 + 12 + 6, and 6 times 33 is 198. The empty code 82 ends the
        // meeting as code 8 ends a dictation.
        QTest::newRow("meeting")
            << enter << (QList<QByteArray>{deviceEvent(0x9A)} + times(30, fillerSbcReport()) + QList<QByteArray>{deviceEvent(0x9B)})
            << QStringList{"start:81", "audio:81:396", "audio:81:396", "audio:81:198", "audio:82:0"};
        QTest::newRow("meeting, ADPCM")
            << enter << (QList<QByteArray>{deviceEvent(0x9A)} + adpcmParts({0, 1, 2, 3, 0, 1}) + QList<QByteArray>{deviceEvent(0x9B)})
            << QStringList{"start:81", "audio:81:128", "audio:81:64", "audio:82:0"};

        // These keys count only when the serial number begins with 0x8B. The four rows play the
        // same events after a fitting serial, another one, none, and that of a maker device; only
        // the first gives signals.
        const QList<QByteArray> eightBRoad =
            QList<QByteArray>{deviceEvent(0x53)} + times(13, fillerSbcReport()) + QList<QByteArray>{deviceEvent(0x54)};
        QTest::newRow("0x53/0x54 with an 8B serial")
            << enter << (QList<QByteArray>{infoReport(QByteArray::fromHex("8b1200abcdef0102"))} + eightBRoad)
            << QStringList{"start:4", "audio:4:396", "audio:4:33", "audio:8:0"};
        QTest::newRow("0x53/0x54 with another serial")
            << enter << (QList<QByteArray>{infoReport(QByteArray::fromHex("7b1200abcdef0102"))} + eightBRoad) << QStringList{};
        QTest::newRow("0x53/0x54 without serial") << enter << eightBRoad << QStringList{};
        QTest::newRow("0x53/0x54 on a maker device") << enter << (makerInfo() + eightBRoad) << QStringList{};

        // Streamed audio collected so far is still sent before the end: 5 times 33 is 165.
        QTest::newRow("unplugged during dictation")
            << enter << (QList<QByteArray>{deviceEvent(0x21)} + times(5, fillerSbcReport()) + QList<QByteArray>{kUnplug})
            << QStringList{"start:4", "audio:4:165", "audio:8:0"};
        QTest::newRow("unplugged during a meeting")
            << enter << (QList<QByteArray>{deviceEvent(0x9A)} + times(3, fillerSbcReport()) + QList<QByteArray>{kUnplug})
            << QStringList{"start:81", "audio:81:99", "audio:82:0"};
        // A held recording is thrown away on unplugging, unlike a streamed one. The two reports
        // are not delivered, but an empty "audio:9:0" still closes what "start:5" opened.
        QTest::newRow("unplugged while the AI key is held")
            << enter << (QList<QByteArray>{deviceEvent(0x23)} + times(2, fillerSbcReport()) + QList<QByteArray>{kUnplug})
            << QStringList{"start:5", "audio:9:0"};
        QTest::newRow("unplugged while the search key is held")
            << enter << (QList<QByteArray>{deviceEvent(0x2C)} + times(2, fillerSbcReport()) + QList<QByteArray>{kUnplug})
            << QStringList{"start:44", "audio:45:0"};
        // With nothing held, unplugging gives no signal. The reports after it are read from the
        // device once it has been opened again, so this row also shows that the link recovers by
        // itself.
        QTest::newRow("unplugged with no key held, then used again")
            << enter << QList<QByteArray>{deviceEvent(0x21), deviceEvent(0x22), kUnplug, deviceEvent(0x23), fillerSbcReport(), deviceEvent(0x24)}
            << QStringList{"start:4", "audio:8:0", "start:5", "audio:9:33"};

        // Audio belongs to the recording whose key is held, and only to it.
        QTest::newRow("audio with no key held is dropped, a lone release ships nothing")
            << enter << (times(20, fillerSbcReport()) + QList<QByteArray>{deviceEvent(0x22), deviceEvent(0x24), deviceEvent(0x2B)})
            << QStringList{};
        QTest::newRow("audio before a press is not part of it")
            << enter << (times(5, fillerSbcReport()) + QList<QByteArray>{deviceEvent(0x23), fillerSbcReport(), deviceEvent(0x24)})
            << QStringList{"start:5", "audio:9:33"};
        // Audio goes to both recordings while both keys are held: the AI key gets 3 + 2 + 1
        // reports, 198 bytes, and the dictation only the 2 that came during its own press, 66
        // bytes.
        QTest::newRow("dictation during a held AI key keeps the AI audio")
            << enter
            << (QList<QByteArray>{deviceEvent(0x23)} + times(3, fillerSbcReport()) + QList<QByteArray>{deviceEvent(0x21)}
                + times(2, fillerSbcReport()) + QList<QByteArray>{deviceEvent(0x22), fillerSbcReport(), deviceEvent(0x24)})
            << QStringList{"start:5", "start:4", "audio:4:66", "audio:8:0", "audio:9:198"};
        // The meeting has 3 + 2 reports, 165 bytes, which is less than a chunk and so goes out
        // only at its end. The end of the dictation must neither send nor clear it.
        QTest::newRow("dictation during a meeting keeps the meeting audio")
            << enter
            << (QList<QByteArray>{deviceEvent(0x9A)} + times(3, fillerSbcReport()) + QList<QByteArray>{deviceEvent(0x21)}
                + times(2, fillerSbcReport()) + QList<QByteArray>{deviceEvent(0x22), deviceEvent(0x9B)})
            << QStringList{"start:81", "start:4", "audio:4:66", "audio:8:0", "audio:81:165", "audio:82:0"};

        QTest::newRow("noise: short report, unknown event, DPI")
            << enter << QList<QByteArray>{fillerSbcReport().left(5), deviceEvent(0x77), deviceEvent(0x2E, 0, 3)} << QStringList{"dpi:3"};

        // Every key under every function-key setting; only the M key depends on it.
        const QList<QByteArray> keys =
            QList<QByteArray>{deviceEvent(0x23)} + times(13, fillerSbcReport()) + QList<QByteArray>{deviceEvent(0x24), deviceEvent(0x2A)}
            + times(2, fillerSbcReport()) + QList<QByteArray>{deviceEvent(0x2B), deviceEvent(0x2C)} + times(3, fillerSbcReport())
            + QList<QByteArray>{deviceEvent(0x2D), deviceEvent(0x42), deviceEvent(0x44), deviceEvent(0x46), deviceEvent(0x48), deviceEvent(0x4A),
                                deviceEvent(0x4C), deviceEvent(0x4E), deviceEvent(0x50), deviceEvent(0x31), deviceEvent(0x33), deviceEvent(0x25),
                                deviceEvent(0x27)}
            + times(14, fillerSbcReport()) + QList<QByteArray>{deviceEvent(0x28), deviceEvent(0x29)};
        // The held keys return their audio in one piece: 13, 2 and 3 reports make 429, 66 and 99
        // bytes. The menu events 0x42 to 0x50 appear in decimal as 66 to 80, while 0x31, 0x33 and
        // 0x25 appear as 31, 33 and 25.
        const QStringList common{"start:5",  "audio:9:429", "start:42", "audio:43:66", "start:44", "audio:45:99",
                                 "start:66", "start:68",    "start:70", "start:72",    "start:74", "start:76",
                                 "start:78", "start:80",    "start:31", "start:33",    "start:25"};
        // Under each of these settings, the empty one included, the M key records in one piece, 14
        // times 33 or 462 bytes, and event 0x29 is passed on as 29.
        for (const char *fun : {"enter", "backspace", "translate", "speechSearch", "openWebUrl", "backHome", ""}) {
            QTest::addRow("keys with /mkey/fun \"%s\"", fun)
                << QString(fun) << keys << (common + QStringList{"start:7", "audio:10:462", "start:29"});
        }
        // With voice_input the same 14 reports are streamed as a dictation, 12 + 2, and event 0x29
        // gives no signal.
        QTest::newRow("keys with /mkey/fun \"voice_input\"")
            << "voice_input" << keys << (common + QStringList{"start:4", "audio:4:396", "audio:4:66", "audio:8:0"});
        QTest::newRow("unplugged while the M key records")
            << "translate" << (QList<QByteArray>{deviceEvent(0x27)} + times(2, fillerSbcReport()) + QList<QByteArray>{kUnplug})
            << QStringList{"start:7", "audio:10:0"};
        // The setting also decides how an unplugged M key ends: as a dictation it still sends its
        // 66 bytes, whereas in the row above the recording is discarded and closed with an empty
        // code 10.
        QTest::newRow("unplugged while the M key dictates")
            << "voice_input" << (QList<QByteArray>{deviceEvent(0x27)} + times(2, fillerSbcReport()) + QList<QByteArray>{kUnplug})
            << QStringList{"start:4", "audio:4:66", "audio:8:0"};
    }
    void reportScripts()
    {
        QFETCH(QString, mkeyFunction);
        QFETCH(QList<QByteArray>, script);
        QFETCH(QStringList, expected);
        // Written before the link exists, so the setting is in place whenever the link reads it.
        writeSettingString(SettingKey::MKeyFunction, mkeyFunction.toStdString());
        QVERIFY(startLink());
        QCOMPARE(play(script), expected);
    }

    void audioBytesAndMode()
    {
        QVERIFY(startLink());
        QCOMPARE(m_link->AudioMode(), AudioFormat::Unknown);

        QCOMPARE(play({deviceEvent(0x21), fillerSbcReport(0x01), fillerSbcReport(0x02), deviceEvent(0x22)}),
                 (QStringList{"start:4", "audio:4:66", "audio:8:0"}));
        // The first byte of a report is not audio and must be gone. The two reports have different
        // fill bytes, so an exchanged order would show.
        QCOMPARE(m_payloads.first(), fillerSbcReport(0x01).mid(1) + fillerSbcReport(0x02).mid(1)); // starts with the sync byte 0x9C
        QCOMPARE(m_link->AudioMode(), AudioFormat::Sbc);

        m_payloads.clear();
        QList<QByteArray> parts;
        for (int p = 0; p < 4; ++p)
            parts << adpcmReport(p, char(0x10 + p));
        // The broken block has fill bytes of its own, 0x30 and up, so any part of it that slipped
        // into the recording would be seen in the comparison and not only in the length.
        const QList<QByteArray> broken{adpcmReport(0, 0x30), adpcmReport(1, 0x31), adpcmReport(3, 0x33)};
        QCOMPARE(play(QList<QByteArray>{deviceEvent(0x23)} + parts + broken + parts + QList<QByteArray>{deviceEvent(0x24)}),
                 (QStringList{"start:5", "audio:9:256"}));
        QByteArray block;
        for (const QByteArray &p : parts)
            block += p.mid(2);
        // Two leading bytes are taken off each ADPCM part, one more than for SBC. The good blocks
        // before and after the broken one must join directly.
        QCOMPARE(m_payloads.first(), block + block);
        QCOMPARE(m_link->AudioMode(), AudioFormat::Adpcm);
    }

    void serialNumber_data()
    {
        QTest::addColumn<QList<QByteArray>>("reports");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("battery");

        // A plain serial number is the report's bytes in upper-case hex. Such a report carries no
        // battery level, so the value stays at 70, which the link gives before the mouse has
        // reported one.
        QTest::newRow("plain") << QList<QByteArray>{infoReport(QByteArray::fromHex("8b1200abcdef0102"))}
                               << "8B1200ABCDEF0102" << 70;
        QTest::newRow("plain, a later answer replaces it")
            << QList<QByteArray>{infoReport(QByteArray::fromHex("8b1200abcdef0102")), infoReport(QByteArray::fromHex("0001020304050607"))}
            << "0001020304050607" << 70;
        QTest::newRow("maker") << makerInfo() << "\n\nTALVEROSM8Pro20240712112233445566" << 75;
        QTest::newRow("maker, incomplete block") << makerInfo().mid(0, 3) << QString() << 75;
        // The first block lacks its second report. Counting alone would take the first report of
        // the next block as the missing fourth. The battery value 40 shows that the whole second
        // block was used.
        QTest::newRow("maker, a lost report costs one block")
            << (QList<QByteArray>{makerInfo()[0], makerInfo()[2], makerInfo()[3]} + makerInfo(40))
            << "\n\nTALVEROSM8Pro20240712112233445566" << 40;
        QTest::newRow("nothing") << QList<QByteArray>{} << QString() << 70;
    }
    void serialNumber()
    {
        QFETCH(QList<QByteArray>, reports);
        QFETCH(QString, serial);
        QFETCH(int, battery);
        QVERIFY(startLink());
        // Identity reports must raise none of the logged signals. Playing them through the
        // sentinel also makes sure they have been handled before the values are read.
        QCOMPARE(play(reports), QStringList{});
        QCOMPARE(m_link->SerialNumber(), serial);
        QCOMPARE(m_link->BatteryLevel(), battery);
        m_link->ResetSerial();
        QCOMPARE(m_link->SerialNumber(), QString());
    }

    // The maker-layout flag changes only under the serial lock, so a ResetSerial on the GUI
    // thread never falls between the flag and the bytes.
    void makerFlagChangesUnderTheSerialLock()
    {
        QVERIFY(startLink());
        {
            // The test holds the lock as a ResetSerial in progress would. The reader can still
            // fetch the report but has to wait before it changes the flag.
            QWriteLocker resetInProgress(&UsbCheckThreadTestPeer::serialLock(*m_link));
            push(makerInfo()[0]);
            QVERIFY(QTest::qWaitFor([] { return fakehid::pendingReads() == 0; }, 10000));
            // An empty queue only shows that the report was fetched. The pause gives the reader
            // time to reach the lock, so that a change of the flag made outside it would be seen.
            QTest::qWait(100);
            QVERIFY(!UsbCheckThreadTestPeer::makerLayout(*m_link));
        }
        // With the lock released, the reader finishes the report and then reaches the sentinel, so
        // the flag must be set by now.
        QCOMPARE(play({}), QStringList{});
        QVERIFY(UsbCheckThreadTestPeer::makerLayout(*m_link));
    }

    // Commands from the GUI thread while the reader reads: never two hidapi calls at once on
    // the device (checked in cleanup).
    void writesWhileReading()
    {
        QVERIFY(startLink());
        for (int i = 0; i < 200; ++i) {
            m_link->slot_writeDPI(i % 5);
            if (i % 10 == 0)
                push(deviceEvent(0x55, 50));
        }
        QCOMPARE(play({}), QStringList{});
        // Two writes from opening and one for each of the 200 calls: none is lost while the reader
        // is busy, and the link adds none of its own.
        QCOMPARE(fakehid::writes().size(), size_t(2 + 200));
    }

    // A key held for ever collects a bounded recording.
    void aHeldRecordingIsCapped()
    {
        QVERIFY(startLink());
        // A report holds 33 bytes of audio, so this is 50 reports more than fit.
        const int reports = UsbCheckThread::kMaxRecordingBytes / 33 + 50;
        QList<QByteArray> script{deviceEvent(0x23)};
        script += times(reports, fillerSbcReport());
        script << deviceEvent(0x24);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("held recording reached"));
        // Only whole reports are kept, hence the division and multiplication: a cap of 100 bytes
        // would keep 3 reports, 99 bytes. The recording is still delivered on release, cut off at
        // the end.
        QCOMPARE(play(script), (QStringList{"start:5", QStringLiteral("audio:9:%1").arg(UsbCheckThread::kMaxRecordingBytes / 33 * 33)}));
    }

    void batteryAndLiveness()
    {
        QVERIFY(startLink());
        QCOMPARE(m_link->BatteryLevel(), 70);
        QVERIFY(!m_link->IsAlive()); // the heartbeat after opening does not make it alive

        // An answer to the battery query sets the level and is also the sign of life that makes
        // the link alive.
        play({deviceEvent(0x00, 55)});
        QCOMPARE(m_link->BatteryLevel(), 55);
        QVERIFY(m_link->IsAlive());
        m_link->slot_writeMeetingHeartbeat(0x41);
        m_link->slot_writeMeetingHeartbeat(0x41);
        QVERIFY(m_link->IsAlive());
        // The third heartbeat without an answer makes the mouse count as gone; two are still
        // tolerated. The battery report that follows brings it back.
        m_link->slot_writeMeetingHeartbeat(0x41);
        QVERIFY(!m_link->IsAlive());

        play({deviceEvent(0x55, 19)});
        QCOMPARE(m_link->BatteryLevel(), 19);
        QVERIFY(m_link->IsAlive());

        play({kUnplug});
        // Unplugging ends the alive state at once, without waiting for missed heartbeats. The
        // sentinel read afterwards is a DPI event and does not count as a sign of life. The last
        // battery level is kept.
        QVERIFY(!m_link->IsAlive());
        QCOMPARE(m_link->BatteryLevel(), 19);
    }

    void commandBytes()
    {
        QVERIFY(startLink());
        // First after opening: the battery query, then the heartbeat.
        QCOMPARE(hexWrites(), (QStringList{"0a03a000000000000000", "0a034100000000000000"}));

        m_link->slot_writeDPI(4);
        m_link->slot_sendGetMouseSNCmd();
        m_link->slot_writeMeetingHeartbeat(65);
        // Returns the number of bytes written, the full ten of a command;
        // writesWithoutDeviceOrFailing() shows that a failure returns 0.
        QCOMPARE(m_link->slot_writeData2USB(3, 160, 0), 10);
        m_link->slot_writeData2USB(3, 42, 0);
        m_link->slot_writeData2USB(3, 97, 7);
        // The last two commands are not asked for by the test: with an 8B serial the reader itself
        // answers event 0x53 with command 0x93 and 0x54 with 0x94.
        play({infoReport(QByteArray::fromHex("8b1200abcdef0102")), deviceEvent(0x53), deviceEvent(0x54)});

        QCOMPARE(hexWrites().mid(2), (QStringList{command(3, 0x22, 4), command(3, 0x26, 0), command(3, 0x41, 0),
                                                  command(3, 0xA0, 0), command(3, 42, 0), command(3, 97, 7),
                                                  command(3, 0x93, 1), command(3, 0x94, 0)}));
        QCOMPARE(command(3, 0x93, 1), QString("0a039301000000000000"));
    }

    void writesWithoutDeviceOrFailing()
    {
        fakehid::setDevices({});
        m_link = std::make_unique<UsbCheckThread>();
        m_link->start();
        QVERIFY(QTest::qWaitFor([] { return fakehid::enumerations() >= 1; }, 10000));
        // Without an open device a command is dropped and returns 0. It is not stored for later,
        // as the still empty list of writes shows.
        QCOMPARE(m_link->slot_writeData2USB(3, 160, 0), 0);
        m_link->slot_writeDPI(4);
        QCOMPARE(hexWrites(), QStringList{});
        // Destroyed without a call to stop(), so the destructor has to end the thread itself.
        m_link.reset();

        fakehid::setDevices({fakehid::Device{kReceiverPath}});
        QVERIFY(startLink());
        fakehid::setWriteFails(true);
        // QTest expects exactly this text and fails if it does not come, so each failed write must
        // log the name of its own method and the system's reason.
        QTest::ignoreMessage(QtWarningMsg, "writeData2USB error: Broken pipe");
        QCOMPARE(m_link->slot_writeData2USB(3, 160, 0), 0);
        QTest::ignoreMessage(QtWarningMsg, "writeDPI error: Broken pipe");
        m_link->slot_writeDPI(4);
    }

    void keepsRetryingWhenTheReceiverCannotBeOpened()
    {
        // The last value makes opening this device fail, until setOpenFails() below lifts that.
        fakehid::setDevices({fakehid::Device{kReceiverPath, 0xABC9, 0xCA89, 1, true}});
        m_link = std::make_unique<UsbCheckThread>();
        m_link->start();
        QVERIFY(QTest::qWaitFor([] { return fakehid::enumerations() >= 5; }, 10000));
        QCOMPARE(fakehid::successfulOpens(), 0);
        QCOMPARE(hexWrites(), QStringList{});

        fakehid::setOpenFails(kReceiverPath, false);
        QVERIFY(QTest::qWaitFor([] { return fakehid::writes().size() >= 2; }, 10000));
        // After several failed attempts there must be just one open handle, and each device list
        // that hidapi handed out must have been freed.
        QCOMPARE(fakehid::openDevices(), 1);
        QCOMPARE(fakehid::unfreedEnumerations(), 0);
    }

    void opensOnlyInterfaceOne()
    {
        // Two entries have interface 1, and the first of them is opened. The entry with an empty
        // path must be passed over without trouble.
        fakehid::setDevices({fakehid::Device{"/dev/hidraw1", 0xABC9, 0xCA89, 0},
                             fakehid::Device{"", 0xABC9, 0xCA89, 2},
                             fakehid::Device{"/dev/hidraw3", 0xABC9, 0xCA89, 1},
                             fakehid::Device{"/dev/hidraw4", 0xABC9, 0xCA89, 1}});
        QVERIFY(startLink());
        QCOMPARE(fakehid::lastOpenedPath(), std::string("/dev/hidraw3"));
        // The old link has to be gone before the fake is reset, or its thread would still be using
        // it.
        m_link.reset();

        fakehid::reset();
        // One entry has the right ids but the wrong interface, the other the right interface but a
        // different second id. Both must match, so nothing is opened.
        fakehid::setDevices({fakehid::Device{"/dev/hidraw1", 0xABC9, 0xCA89, 0},
                             fakehid::Device{"/dev/hidraw2", 0xABC9, 0xCA90, 1}});
        m_link = std::make_unique<UsbCheckThread>();
        m_link->start();
        QVERIFY(QTest::qWaitFor([] { return fakehid::enumerations() >= 1; }, 10000));
        QCOMPARE(fakehid::successfulOpens(), 0);
        // Ends the thread first, because a search still under way would hold a list that is not
        // yet freed.
        m_link.reset();
        QCOMPARE(fakehid::unfreedEnumerations(), 0);
    }

    void stopsWhileAReadIsPending()
    {
        QVERIFY(startLink());
        QTest::qWait(100); // now inside a read with nothing to deliver
        m_link->stop();
        QVERIFY2(m_link->wait(10000), "the reader did not stop");
        // The thread closes the device before it ends, while hidapi itself is shut down only with
        // the link object, as the check after the reset shows.
        QCOMPARE(fakehid::openDevices(), 0);
        m_link.reset();
        QVERIFY(!fakehid::initialised());

        // Also while searching for a receiver that is not there.
        fakehid::setDevices({});
        m_link = std::make_unique<UsbCheckThread>();
        m_link->start();
        QVERIFY(QTest::qWaitFor([] { return fakehid::enumerations() >= 1; }, 10000));
        QTest::qWait(100); // now waiting for a device to appear
        m_link->stop();
        QVERIFY2(m_link->wait(10000), "the reader did not stop");
    }

    // Without a receiver the link waits for the devices to change instead of searching
    // every few milliseconds, and a receiver that appears is opened at once.
    void searchesOnlyWhenDevicesChange()
    {
        fakehid::setDevices({});
        m_link = std::make_unique<UsbCheckThread>();
        m_link->start();
        QVERIFY(QTest::qWaitFor([] { return fakehid::enumerations() >= 1; }, 10000));
        QTest::qWait(1000);
        // One search at the start and at most one more are allowed. A loop that searched every few
        // milliseconds would reach hundreds within this second.
        QVERIFY2(fakehid::enumerations() <= 2, qPrintable(QString::number(fakehid::enumerations())));

        fakehid::setDevices({fakehid::Device{"/dev/hidraw2", 0xABC9, 0xCA89, 0}}); // not ours: one more look
        QVERIFY(QTest::qWaitFor([] { return fakehid::enumerations() >= 2; }, 10000));
        QCOMPARE(fakehid::successfulOpens(), 0);

        fakehid::setDevices({fakehid::Device{kReceiverPath}});
        QVERIFY(QTest::qWaitFor([] { return fakehid::writes().size() >= 2; }, 30000));
        // Opened by the one search the notice started, not by a later retry.
        QCOMPARE(fakehid::enumerations(), 3);
        QCOMPARE(fakehid::openDevices(), 1);
    }

    // A listed receiver that cannot be opened (its node's permissions not set yet) is tried
    // again with a growing delay, 16 ms doubling up to 1 s; each failed search counts.
    void unopenableReceiverRetriesWithAGrowingDelay()
    {
        fakehid::setDevices({fakehid::Device{kReceiverPath, 0xABC9, 0xCA89, 1, true}});
        m_link = std::make_unique<UsbCheckThread>();
        m_link->start();
        // It keeps searching; each pause is at least the delay for its turn, never 16 ms
        // every time. (A busy machine only makes the pauses longer.)
        const int delaysMs[] = {16, 32, 64, 128, 256, 512, 1000, 1000};
        // Eight pauses lie between nine searches.
        const size_t searches = std::size(delaysMs) + 1;
        QVERIFY(QTest::qWaitFor([&] { return size_t(fakehid::enumerations()) >= searches; }, 30000));
        const auto times = fakehid::enumerationTimes();
        for (size_t i = 1; i < searches; ++i) {
            const auto pause = std::chrono::duration_cast<std::chrono::microseconds>(times[i] - times[i - 1]);
            // Only the lower limit is checked, since a loaded machine can lengthen a pause but
            // must not shorten it. The comparison is in microseconds, so that a pause slightly too
            // short is not rounded away.
            QVERIFY2(pause.count() >= delaysMs[i - 1] * 1000LL,
                     qPrintable(QStringLiteral("pause %1: %2 us").arg(i).arg(pause.count())));
        }
        QCOMPARE(fakehid::successfulOpens(), 0);
        QCOMPARE(m_link->slot_writeData2USB(3, 160, 0), 0);
    }

    // The system's watch where no udev daemon runs: inotify on the device folder, which
    // fires for hidraw entries only.
    void folderWatchSeesHidrawEntries()
    {
        QTemporaryDir folder;
        const std::unique_ptr<HidPresenceWatch> watch = hidpresence::folderWatch(folder.path());
        QVERIFY(watch && watch->fd() >= 0);
        QVERIFY(!watch->consume());
        auto touch = [&](const char *name) {
            QFile f(folder.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        touch("tty5");
        // A foreign entry must not count as a change, or each new terminal device would start a
        // search for the receiver.
        QVERIFY(!watch->consume());
        touch("hidraw3");
        pollfd fd{watch->fd(), POLLIN, 0};
        // Waits on the descriptor, as a thread that sleeps until the devices change would, and so
        // checks that it really becomes readable.
        QCOMPARE(poll(&fd, 1, 5000), 1);
        QVERIFY(watch->consume());
        // The first call takes in all waiting events, so a single change is reported once and does
        // not start a second search.
        QVERIFY(!watch->consume());
        QVERIFY(QFile::remove(folder.filePath("hidraw3")));
        // A removed entry counts as a change too.
        QVERIFY(watch->consume());
    }
};

QTEST_GUILESS_MAIN(TestUsbCheckThread)
#include "test_usb_check_thread.moc"
