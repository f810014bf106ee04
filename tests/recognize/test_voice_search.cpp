// Voice search through the USB recognize thread and its own one-shot recognizer against the
// loopback NLU server: the server's sentence reaches the toast and the voice command, a
// failing session shows the link's "nothing recognised" text, and a stop request ends a
// session that a silent server holds.
#include "recognize/usb_recognize_thread.h"

#include "core/string_metatype.h"
#include "fake_nlu_server.h"
#include "platform/fake/recording_launcher.h"
#include "stop_at_scope_end.h"
#include "test_ca.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// Runs the real USB thread against one fake server that initTestCase() sets up with freshly issued
// certificates and that the tests then share. A test first gives the server a script, then starts
// a thread, sends it filler audio and watches the toast signal, the recorded launches or the
// server's session list. The script has to be in place before the request, since it decides how
// that session is answered.
QByteArray pcm(int bytes) { return QByteArray(bytes, '\x11'); }

// Two chunks: the sentence as an item, then a closing 0x1B chunk with two zero bytes. The failing
// row sends that closing chunk alone, with 00 09 in their place.
QByteArray sentenceReply(const QByteArray &sentence)
{
    return FakeNluServer::chunk(0x4A, 0, QByteArray(2, '\0') + FakeNluServer::item(3, sentence))
           + FakeNluServer::chunk(0x1B, 0, QByteArray(2, '\0'));
}
} // namespace

class TestVoiceSearch : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestCa> m_ca;
    // Declared after the CA and the folder, so it is destroyed before them and its certificate
    // files outlast it.
    std::unique_ptr<FakeNluServer> m_nlu;

private slots:
    void initTestCase()
    {
        // QSignalSpy stores arguments as QVariants, so the string type has to be registered before
        // a spy watches the toast signal.
        registerStringMetaType();
        m_ca = std::make_unique<TestCa>(m_dir.path());
        const TestCa::Issued server = m_ca->issueServerCertificate(QStringLiteral("nlu"), QStringLiteral("IP:127.0.0.1"));
        const TestCa::Issued client = m_ca->issueClientCertificate(QStringLiteral("client"));
        QVERIFY2(!server.certificatePath.isEmpty() && !client.certificatePath.isEmpty(), qPrintable(m_ca->error()));
        m_nlu = std::make_unique<FakeNluServer>(server.certificatePath, server.keyPath, m_ca->certificatePath());
        QVERIFY(m_nlu->isListening());
        m_nlu->writeServiceConfig({client.certificatePath, client.keyPath}, m_ca->certificatePath());
    }

    void sentenceGoesToTheToastAndTheCommand_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("searched");
        QTest::newRow("a sentence") << sentenceReply("hello weather") << "hello weather" << true;
        // The length is needed: the literal starts with a zero byte, and without a length
        // QByteArray would stop there and be empty.
        QTest::newRow("the server fails the session")
            << FakeNluServer::chunk(0x1B, 0, QByteArray("\x00\x09", 2)) << "No voice recognition was detected" << false;
    }
    void sentenceGoesToTheToastAndTheCommand()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, toast);
        QFETCH(bool, searched);
        FakeNluServer::Script script;
        script.reply = reply;
        m_nlu->setScript(script);
        ScopedRecordingLauncher launcher;

        UsbRecognizeThread thread;
        QSignalSpy toasts(&thread, SIGNAL(ShowTrackCursorSignal(string)));
        // Declared last, so it is destroyed first, while the thread, the spy and the launcher
        // still exist, also when a failed check returns early.
        StopAtScopeEnd<RecognizeThread> stopped{thread};
        thread.start();
        thread.RecognizeEvent(12, pcm(9000));
        QTRY_COMPARE_WITH_TIMEOUT(toasts.count(), 1, 20000);
        QCOMPARE(QString::fromStdString(toasts.at(0).at(0).value<std::string>()), toast);
        if (searched) {
            // The web search for the sentence: the voice command got it.
            QTRY_VERIFY_WITH_TIMEOUT(!launcher.calls().isEmpty(), 30000);
            QVERIFY2(launcher.calls().at(0).target.contains(QLatin1String("hello")), qPrintable(launcher.calls().at(0).target));
        } else {
            QTest::qWait(100);
            QVERIFY(launcher.calls().isEmpty());
        }
    }

    void stopEndsASessionASilentServerHolds()
    {
        FakeNluServer::Script script;
        script.behaviour = FakeNluServer::Behaviour::SilentAfterEnd;
        m_nlu->setScript(script);
        const int before = int(m_nlu->sessions().size());

        auto thread = std::make_unique<UsbRecognizeThread>();
        thread->start();
        thread->RecognizeEvent(12, pcm(2000));
        // Earlier tests leave sessions on the shared server, so a new one must appear first; with
        // 2 before, back() is read once there are 3.
        QTRY_VERIFY_WITH_TIMEOUT(int(m_nlu->sessions().size()) > before && m_nlu->sessions().back().sessionEnded, 20000);
        thread->requestStop();
        QVERIFY(thread->wait(5000)); // far below the 15 s read limit
    }
};

QTEST_MAIN(TestVoiceSearch)
#include "test_voice_search.moc"
