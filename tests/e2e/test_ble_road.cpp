// The Bluetooth LE road end to end: a scripted kit plays the paired mouse (identity, battery, real speech as 128-byte SBC and ADPCM notifications); the program's own watcher, controller, decoders, BLE recognize thread and streaming client carry it to the loopback dictation service, and the final text reaches the key sink; whole recordings and meeting chunks leave as they should.

#include "ble_mouse.h"
#include "controller_fixture.h"
#include "core/setting_keys.h"
#include "device/audio_decode.h"
#include "device/ble_check_wcl_thread.h"
#include "fake_dictation_service.h"
#include "platform/fake/recording_key_output.h"
#include "reference_audio.h"
#include "loopback_ca.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const DictationTestCredentials kCredentials{QStringLiteral("bleappid"), QStringLiteral("0123456789abcdef0123456789abcdef"),
                                            QStringLiteral("YmxlLXJvYWQtdGVzdC1zZWNyZXQ=")};
using Action = FakeDictationService::Action;
using blemouse::control;
constexpr int kNotificationBytes = 128;

QList<QByteArray> notifications(const QByteArray &audio)
{
    QList<QByteArray> list;
    for (int at = 0; at + kNotificationBytes <= audio.size(); at += kNotificationBytes)
        list << audio.mid(at, kNotificationBytes);
    return list;
}

// The audio as the controller ships it in chunks of six notifications (the first chunk has
// five: the key press or meeting start counts) and the rest at the end. Each chunk decodes on
// from the one before, so the chunks are slices of the whole recording's PCM.
QList<QByteArray> decodedChunks(const QList<QByteArray> &frames, AudioFormat format)
{
    const QByteArray whole = decodeDeviceAudio(format, frames.join());
    const int perFrame = whole.size() / int(frames.size());
    QList<QByteArray> chunks;
    int first = 0;
    for (int size = 5; first + size <= frames.size(); first += size, size = 6)
        chunks << whole.mid(first * perFrame, size * perFrame);
    chunks << whole.mid(first * perFrame);
    return chunks;
}

FakeDictationService::Script liveScript()
{
    FakeDictationService::Script script;
    script.actions = {
        {0, Action::Send, FakeDictationService::reply(1, {"blue"}), 0},
        {1, Action::Send, FakeDictationService::reply(2, {" tooth"}), 0},
        {2, Action::Send, FakeDictationService::replacement(3, 2, 2, {" teeth"}), 0},
        {FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(4, {" road 你好"}, true), 0},
        {FakeDictationService::OnLastFrame, Action::Close, {}, 0},
    };
    return script;
}

} // namespace

class TestBleRoad : public QObject {
    Q_OBJECT
    LoopbackCa m_tls; // the loopback dictation service's certificate, trusted through SSL_CERT_FILE
    QByteArray m_sbc;
    QByteArray m_adpcm;
    std::unique_ptr<FakeDictationService> m_service;
    std::unique_ptr<ScopedRecordingKeyOutput> m_keys;
    std::unique_ptr<MainWindow> m_controller;
    platform::ScriptedBleKit *m_kit = nullptr;

    void send(const QList<QByteArray> &values)
    {
        for (const QByteArray &v : values)
            m_kit->notify(v);
    }

private slots:
    void initTestCase()
    {
        const QString tlsError = m_tls.setUp(QStringLiteral("Velor Test CA"), QStringLiteral("service"),
                                             LoopbackCa::Trust::SslCertFile);
        QVERIFY2(tlsError.isEmpty(), qPrintable(tlsError));
        QString error;
        const QString sentence = QStringLiteral("the blue tooth road of voice typing, from the mouse to the service");
        m_sbc = refaudio::speechSbc(sentence, &error);
        QVERIFY2(m_sbc.size() > 60 * kNotificationBytes, qPrintable(error));
        QVERIFY(m_sbc.startsWith("\x9C\x31\x0C")); // the mouse's SBC header
        m_adpcm = refaudio::adpcmBlocks(refaudio::speechPcm(sentence, &error));
        QVERIFY2(m_adpcm.size() > 60 * kNotificationBytes, qPrintable(error));

        controllertest::resetControllerState();
        m_service = std::make_unique<FakeDictationService>(kCredentials, m_tls.server.certificatePath, m_tls.server.keyPath);
        QVERIFY(m_service->isListening());
        m_service->writeServiceConfig();
        m_keys = std::make_unique<ScopedRecordingKeyOutput>();

        ControllerParts parts = controllertest::partsOnUsableNetwork();
        parts.openBluetoothManager = [this] {
            m_kit = new platform::ScriptedBleKit;
            blemouse::scriptMouse(*m_kit);
            return m_kit;
        };
        m_controller = std::make_unique<MainWindow>(parts);
        QCOMPARE(failedConnections(), QStringList());
        QVERIFY(m_controller->bleLink());
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->bleLink()->isConnected(), 20000);

        // The mouse introduces itself and reports its battery.
        send({blemouse::identity(QByteArray::fromHex("8B01020304050607")), control(0x55, 90)});
    }

    void cleanupTestCase()
    {
        m_controller.reset(); // joins the watcher before the kit goes
        m_keys.reset();
    }

    void init()
    {
        m_service->clear();
        m_keys->clear();
    }

    void dictationKeyTypesTheFinalText_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::newRow("sbc") << "sbc";
        QTest::newRow("adpcm") << "adpcm";
    }
    void dictationKeyTypesTheFinalText()
    {
        QFETCH(QString, codec);
        writeSettingString(SettingKey::WorkMode, "1");
        m_service->setScripts({liveScript()});
        const QByteArray audio = codec == "sbc" ? m_sbc : m_adpcm;
        const QList<QByteArray> frames = notifications(audio);
        QSignalSpy chunks(m_controller.get(), &MainWindow::SendBleAudioData);

        send({control(0x21)});
        send(frames);
        send({control(0x22)});

        const QString expected = QString::fromUtf8("blue teeth road 你好");
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(m_keys->textUtf8()), expected, 60000);
        QVERIFY2(m_service->errors().isEmpty(), qPrintable(m_service->errors().join('\n')));
        QCOMPARE(m_service->connectionCount(), 1);
        // The chunks, then the end; the service got exactly their PCM.
        const QList<QByteArray> expectedChunks =
            decodedChunks(frames, codec == "sbc" ? AudioFormat::Sbc : AudioFormat::Adpcm);
        QCOMPARE(chunks.count(), expectedChunks.size() + 1);
        for (int i = 0; i < expectedChunks.size(); ++i) {
            QCOMPARE(chunks.at(i).at(0).toInt(), 4);
            QVERIFY2(chunks.at(i).at(1).toByteArray() == expectedChunks.at(i), qPrintable(QString::number(i)));
        }
        QCOMPARE(chunks.last().at(0).toInt(), 8);
        const auto connection = m_service->connections().at(0);
        QCOMPARE(connection.audio.size(), expectedChunks.join().size());
        QVERIFY(connection.audio == expectedChunks.join());
        QCOMPARE(connection.frameStatuses.back(), 2);
        QTest::qWait(300);
        QCOMPARE(QString::fromStdString(m_keys->textUtf8()), expected); // nothing typed late
    }

    // Translation mode: the whole recording goes out once at the release and comes back as
    // text to translate.
    void wholeRecordingInWorkModeTwo()
    {
        writeSettingString(SettingKey::WorkMode, "2");
        FakeDictationService::Script script;
        script.actions = {
            {FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(1, {"bonjour"}, true), 0},
            {FakeDictationService::OnLastFrame, Action::Close, {}, 0},
        };
        m_service->setScripts({script});
        const QList<QByteArray> frames = notifications(m_sbc).mid(0, 60);
        QSignalSpy requests(m_controller.get(), &MainWindow::DoBleRecognize);
        QSignalSpy live(m_controller.get(), &MainWindow::SendBleAudioData);
        QSignalSpy translations(m_controller.get(), &MainWindow::SendTransResSignal);

        send({control(0x21)});
        send(frames);
        send({control(0x22)});

        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.at(0).at(0).toInt(), 6);
        QCOMPARE(requests.at(0).at(1).toByteArray(), decodeSbc(frames.join()));
        QCOMPARE(live.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(translations.count(), 1, 60000);
        QCOMPARE(translations.at(0).at(0).value<string>(), std::string("bonjour"));
        QVERIFY2(m_service->errors().isEmpty(), qPrintable(m_service->errors().join('\n')));
        QCOMPARE(m_service->connections().at(0).audio, decodeSbc(frames.join()));
        QCOMPARE(QString::fromStdString(m_keys->textUtf8()), QString()); // nothing typed
    }

    void meetingChunksEverySixNotifications()
    {
        writeSettingString(SettingKey::WorkMode, "1");
        const QList<QByteArray> frames = notifications(m_sbc).mid(0, 14);
        QSignalSpy meeting(m_controller.get(), &MainWindow::SendMeetingBleAudioData);
        QSignalSpy started(m_controller.get(), &MainWindow::StartStopMeetingSignal);

        send({control(0x9A)});
        send(frames);
        send({control(0x9B)});

        QCOMPARE(started.count(), 2);
        QCOMPARE(started.at(0).at(0).toBool(), true);
        QCOMPARE(started.at(1).at(0).toBool(), false);
        const QList<QByteArray> expected = decodedChunks(frames, AudioFormat::Sbc);
        QCOMPARE(meeting.count(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(meeting.at(i).at(0).toInt(), 81);
            QCOMPARE(meeting.at(i).at(1).toByteArray(), expected.at(i));
        }
    }
};

QTEST_MAIN(TestBleRoad)
#include "test_ble_road.moc"
