// A dictation over the program's BlueZ kit against a fake BlueZ (dbusmock on a private bus): real speech in 128-byte notifications, through the watcher, controller and BLE recognize thread to the loopback dictation service, types its text; ExitApp ends the watcher, and the mouse's link is never disconnected.

#include "ble_mouse.h"
#include "controller_fixture.h"
#include "device/ble_check_wcl_thread.h"
#include "fake_bluez.h"
#include "fake_dictation_service.h"
#include "platform/ble_kit_bluez.h"
#include "platform/fake/recording_key_output.h"
#include "reference_audio.h"
#include "test_ca.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const DictationTestCredentials kCredentials{QStringLiteral("bluezappid"), QStringLiteral("0123456789abcdef0123456789abcdef"),
                                            QStringLiteral("Ymx1ZXotcm9hZC10ZXN0LXNlY3JldA==")};
using Action = FakeDictationService::Action;
using blemouse::control;

} // namespace

class TestBleBlueZDictation : public QObject {
    Q_OBJECT

private slots:
    void pairedMouseTypesItsDictation()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TestCa ca(dir.path());
        const TestCa::Issued cert = ca.issueServerCertificate("service", "IP:127.0.0.1");
        QVERIFY2(!cert.certificatePath.isEmpty(), qPrintable(ca.error()));
        qputenv("SSL_CERT_FILE", ca.certificatePath().toLocal8Bit());
        QString error;
        const QByteArray sbc = refaudio::speechSbc("typed from a mouse that blue z found", &error);
        QVERIFY2(sbc.size() > 40 * 128, qPrintable(error));

        FakeBlueZ bluez;
        QVERIFY(bluez.startBus());
        QVERIFY(bluez.startBlueZ());
        controllertest::resetControllerState();
        FakeDictationService service(kCredentials, cert.certificatePath, cert.keyPath);
        QVERIFY(service.isListening());
        FakeDictationService::Script script;
        script.actions = {
            {0, Action::Send, FakeDictationService::reply(1, {"found"}), 0},
            {FakeDictationService::OnLastFrame, Action::Send, FakeDictationService::reply(2, {" by blue z"}, true), 0},
            {FakeDictationService::OnLastFrame, Action::Close, {}, 0},
        };
        service.setScripts({script});
        service.writeServiceConfig();
        ScopedRecordingKeyOutput keys;

        ControllerParts parts = controllertest::partsOnUsableNetwork();
        parts.openBluetoothManager = [] { return new platform::BlueZBleKit; };
        auto controller = std::make_unique<MainWindow>(parts);
        QCOMPARE(failedConnections(), QStringList());
        BleCheckWclThread *watcher = controller->bleLink();
        QVERIFY(watcher);
        QTRY_VERIFY_WITH_TIMEOUT(watcher->isConnected(), 30000);

        // The dictation key with real speech in 128-byte notifications.
        QVERIFY(bluez.script("Notify", {control(0x21)}));
        for (int at = 0; at + 128 <= sbc.size(); at += 128)
            QVERIFY(bluez.script("Notify", {sbc.mid(at, 128)}));
        QVERIFY(bluez.script("Notify", {control(0x22)}));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(keys.textUtf8()), QString("found by blue z"), 60000);
        QVERIFY2(service.errors().isEmpty(), qPrintable(service.errors().join('\n')));

        // Exit: the watcher ends, the kit after it, and the link stays up.
        controller->ExitApp();
        QVERIFY(watcher->wait(10000));
        controller.reset();
        const QStringList calls = bluez.calls();
        QVERIFY(calls.filter(" StartNotify").size() >= 1);
        QCOMPARE(calls.filter(" Connect").size(), 0); // already linked: used as it is
        for (const QString &call : calls)
            QVERIFY2(!call.contains(" Disconnect"), qPrintable(call));
    }
};

QTEST_MAIN(TestBleBlueZDictation)
#include "test_ble_bluez_dictation.moc"
