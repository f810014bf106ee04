// The recognize threads' request handling: one-shot dispatch by link, voice search and
// the voice-command launches, and the queue while the thread is busy. The
// one-shot recognizer is a scripted stand-in; launches go to the recording launcher.
#include "recognize/ble_recognize_thread.h"
#include "platform/fake/recording_launcher.h"
#include "core/settings.h"
#include "recognize/usb_recognize_thread.h"
#include "scripted_one_shot.h"
#include "stop_at_scope_end.h"

#include <QSignalSpy>
#include <QTest>

namespace {
const QString kPressNotTaken = QStringLiteral("The key was pressed too soon after the last one; please press it again.");

// Rows "usb" and "ble", each with its link's AI-key request code.
void linksWithTheirAiKey()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<int>("ai");
    QTest::newRow("usb") << true << 9;
    QTest::newRow("ble") << false << 5;
}

// Runs check(rig, startDictation(code), dictationAudio(code, pcm)) on the link's thread.
template <class Check> void onLink(bool usb, Check check)
{
    if (usb) {
        Rig<UsbRecognizeThread> rig;
        check(
            rig, [&](int code) { rig.thread.OnStartUsbRecognizeSlot(code); },
            [&](int code, const QByteArray &pcm) { rig.thread.OnSendUsbAudioDataSlot(code, pcm); });
    } else {
        Rig<BleRecognizeThread> rig;
        check(
            rig, [&](int code) { rig.thread.OnStartBleRecognizeSlot(code); },
            [&](int code, const QByteArray &pcm) { rig.thread.OnSendBleAudioDataSlot(code, pcm); });
    }
}
} // namespace

class TestRecognizeThreads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerStringMetaType(); }

    void oneShotDispatch_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("resultCode");
        QTest::newRow("usb AI") << true << 9 << 9 << 9;
        QTest::newRow("usb translation") << true << 11 << 0 << 11;
        QTest::newRow("ble AI") << false << 5 << 5 << 9;
        QTest::newRow("ble translation") << false << 6 << 6 << 11;
    }
    void oneShotDispatch()
    {
        QFETCH(bool, usb);
        QFETCH(int, request);
        QFETCH(int, mode);
        QFETCH(int, resultCode);
        auto check = [&](auto &rig) {
            rig.oneShot.text = "你好";
            rig.thread.RecognizeEvent(request, QByteArray("pcm-bytes"));
            QTRY_COMPARE_WITH_TIMEOUT(rig.results.count(), 1, 30000);
            QCOMPARE(rig.results.at(0).at(0).template value<std::string>(), std::string("你好"));
            QCOMPARE(rig.results.at(0).at(1).toInt(), resultCode);
            QCOMPARE(rig.oneShot.calls.at(0).first, mode);
            QCOMPARE(rig.oneShot.calls.at(0).second, QByteArray("pcm-bytes"));
        };
        if (usb) {
            Rig<UsbRecognizeThread> rig;
            check(rig);
        } else {
            Rig<BleRecognizeThread> rig;
            check(rig);
        }
    }

    void emptyRecordingsAndUnknownCodesDoNothing()
    {
        Rig<UsbRecognizeThread> usb;
        Rig<BleRecognizeThread> ble;
        usb.thread.RecognizeEvent(9, QByteArray());
        ble.thread.RecognizeEvent(5, QByteArray());
        usb.thread.RecognizeEvent(82, QByteArray("x"));
        ble.thread.RecognizeEvent(82, QByteArray("x"));
        QTest::qWait(200);
        QCOMPARE(usb.oneShot.callCount() + ble.oneShot.callCount(), 0);
        QCOMPARE(usb.results.count() + ble.results.count(), 0);
        // The queue is free again: a valid request goes through.
        usb.thread.RecognizeEvent(9, QByteArray("x"));
        QTRY_COMPARE_WITH_TIMEOUT(usb.results.count(), 1, 30000);
    }

    // One request waits while the thread is busy; each one that comes while it waits is
    // dropped, and the user is told that the press was not taken (after the controller's
    // own toast for the request, so queued).
    void busyThreadKeepsOneWaitingRequest_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<int>("ai");
        QTest::addColumn<int>("translation");
        QTest::addColumn<QString>("toast");
        QTest::newRow("usb") << true << 9 << 11 << kPressNotTaken;
        QTest::newRow("ble") << false << 5 << 6 << kPressNotTaken;
    }
    void busyThreadKeepsOneWaitingRequest()
    {
        QFETCH(bool, usb);
        QFETCH(int, ai);
        QFETCH(int, translation);
        QFETCH(QString, toast);
        auto check = [&](auto &rig) {
            rig.oneShot.hold();
            struct Release { // a failed check does not leave the thread held
                ScriptedOneShot &oneShot;
                ~Release() { oneShot.release(); }
            } released{rig.oneShot};
            rig.thread.RecognizeEvent(ai, QByteArray("first"));
            QTRY_VERIFY_WITH_TIMEOUT(rig.oneShot.busy(), 30000);
            rig.thread.RecognizeEvent(translation, QByteArray("waits"));
            rig.thread.RecognizeEvent(ai, QByteArray("dropped"));
            rig.thread.RecognizeEvent(12, QByteArray("dropped too"));
            QCOMPARE(rig.toasts.count(), 0); // not before the caller's own toast
            QTRY_COMPARE_WITH_TIMEOUT(rig.toasts.count(), 2, 30000);
            for (const auto &t : rig.toasts)
                QCOMPARE(QString::fromStdString(t.at(0).template value<std::string>()), toast);
            rig.oneShot.release();
            QTRY_COMPARE_WITH_TIMEOUT(rig.results.count(), 2, 30000);
            QTest::qWait(100);
            QCOMPARE(rig.oneShot.callCount(), 2);
            QCOMPARE(rig.oneShot.calls.at(1).second, QByteArray("waits"));
            QCOMPARE(rig.results.at(1).at(1).toInt(), 11);
            QCOMPARE(rig.toasts.count(), 2);
        };
        if (usb) {
            Rig<UsbRecognizeThread> rig;
            check(rig);
        } else {
            Rig<BleRecognizeThread> rig;
            check(rig);
        }
    }

    // Overlapping keys: a dictation pressed and released inside a held AI key. Its start
    // may still wait when the AI key's recording arrives (the thread busy, or not yet
    // scheduled); the recording waits behind it instead of being dropped.
    void aWaitingDictationDoesNotDropARecording_data() { linksWithTheirAiKey(); }
    void aWaitingDictationDoesNotDropARecording()
    {
        QFETCH(bool, usb);
        QFETCH(int, ai);
        auto check = [&](auto &rig, auto startDictation, auto dictationAudio) {
            rig.oneShot.hold();
            struct Release {
                ScriptedOneShot &oneShot;
                ~Release() { oneShot.release(); }
            } released{rig.oneShot};
            rig.thread.RecognizeEvent(ai, QByteArray("before"));
            QTRY_VERIFY_WITH_TIMEOUT(rig.oneShot.busy(), 30000);
            startDictation(4);
            dictationAudio(8, QByteArray());
            rig.thread.RecognizeEvent(ai, QByteArray("the AI key's recording"));
            rig.oneShot.release();
            QTRY_COMPARE_WITH_TIMEOUT(rig.results.count(), 2, 30000);
            QCOMPARE(rig.oneShot.calls.at(1).second, QByteArray("the AI key's recording"));
            QCOMPARE(rig.toasts.count(), 0);
        };
        onLink(usb, check);
    }

    // A press of the dictation key while another start of dictation already waits is not
    // taken: on its release the user is told so, not that nothing was recognised.
    void aRefusedPressIsToldItWasNotTaken_data() { linksWithTheirAiKey(); }
    void aRefusedPressIsToldItWasNotTaken()
    {
        QFETCH(bool, usb);
        QFETCH(int, ai);
        auto check = [&](auto &rig, auto startDictation, auto dictationAudio) {
            rig.oneShot.hold();
            struct Release {
                ScriptedOneShot &oneShot;
                ~Release() { oneShot.release(); }
            } released{rig.oneShot};
            rig.thread.RecognizeEvent(ai, QByteArray("keeps the thread busy"));
            QTRY_VERIFY_WITH_TIMEOUT(rig.oneShot.busy(), 30000);
            startDictation(4); // waits its turn
            dictationAudio(8, QByteArray());
            startDictation(4); // refused
            QCOMPARE(rig.toasts.count(), 0); // not before its release
            dictationAudio(8, QByteArray());
            QTRY_COMPARE_WITH_TIMEOUT(rig.toasts.count(), 1, 30000);
            QCOMPARE(QString::fromStdString(rig.toasts.at(0).at(0).template value<std::string>()), kPressNotTaken);
        };
        onLink(usb, check);
    }

    void voiceSearch_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("opened");
        const QString search = "https://www.baidu.com/baidu?wd=";
        QTest::newRow("usb sentence") << true << "打开天气预报。" << "打开天气预报。" << search + "打开天气预报";
        QTest::newRow("ble sentence") << false << "what's new?" << "what's new?" << search + "whats new";
        QTest::newRow("usb nothing") << true << "" << "No voice recognition was detected" << "";
        QTest::newRow("ble nothing") << false << "" << "No voice recognition was detected." << "";
    }
    void voiceSearch()
    {
        QFETCH(bool, usb);
        QFETCH(QString, sentence);
        QFETCH(QString, toast);
        QFETCH(QString, opened);
        ScopedRecordingLauncher launches;
        auto check = [&](auto &rig) {
            rig.oneShot.text = sentence.toStdString();
            rig.thread.RecognizeEvent(12, QByteArray("pcm"));
            QTRY_COMPARE_WITH_TIMEOUT(rig.toasts.count(), 1, 30000);
            QCOMPARE(QString::fromStdString(rig.toasts.at(0).at(0).template value<std::string>()), toast);
            QTest::qWait(100);
            QCOMPARE(rig.results.count(), 0);
        };
        if (usb) {
            Rig<UsbRecognizeThread> rig;
            check(rig);
        } else {
            Rig<BleRecognizeThread> rig;
            check(rig);
        }
        if (opened.isEmpty()) {
            QVERIFY(launches.calls().isEmpty());
        } else {
            QCOMPARE(launches.calls().size(), 1);
            QCOMPARE(launches.calls().at(0).target, opened);
        }
    }

    void withoutOneShotRecognizerTheResultIsEmpty()
    {
        UsbRecognizeThread thread;
        QSignalSpy results(&thread, SIGNAL(SendRecongnizeResultSignal(string, int)));
        StopAtScopeEnd<RecognizeThread> stopped{thread};
        thread.start();
        thread.RecognizeEvent(11, QByteArray("pcm"));
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 30000);
        QCOMPARE(results.at(0).at(0).value<std::string>(), std::string());
    }

    void stopEndsAnIdleThreadAtOnce()
    {
        UsbRecognizeThread thread;
        thread.start();
        QTest::qWait(50);
        thread.requestStop();
        QVERIFY(thread.wait(2000));
    }
};

QTEST_MAIN(TestRecognizeThreads)
#include "test_recognize_threads.moc"
