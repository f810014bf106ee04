// What the user said or was shown never reaches the log file or the console. A child process
// logs with the shipped log4qt.conf and sends a marked sentence down every road that carries
// such text (the page bridge's events and methods, copying and the meeting export, downloads
// the window asks for from a server that answers with errors, voice commands and voice search,
// the intention executor, the one-shot dictation and NLU sessions against their loopback
// services, the customer and meeting clients, the OCR answer, the page's settings through the
// window, the dock and the controller, and the M key pressed with what they stored); each road
// checks that the sentence arrived where it belongs. The parent then reads the child's log
// file, standard output and standard error: the marker must be in none of them.
//
// Built a second time with PRIVATE_TEXT_PAGE_ROADS, the child runs the roads of a real page
// in the browser engine instead (downloads of what the page exports); that build is its own
// test, so that this one stays free of the engine.
#include "asr/xfrealtimeasr.h"
#include "asr/zk_vesk_asr.h"
#include "controller/connect_thread.h"
#include "controller/main_menu_widget.h"
#include "controller/mainwindow.h"
#include "core/logging.h"
#include "core/recognize_codes.h"
#include "core/service_config.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "core/string_metatype.h"
#include "device/device_protocol.h"
#include "fake_customer_server.h"
#include "fake_dictation_service.h"
#include "fake_nlu_server.h"
#include "fake_realtime_service.h"
#include "loopback_ca.h"
#include "nlu/custom_command.h"
#include "nlu/intention_executor.h"
#include "platform/fake/recording_key_output.h"
#include "platform/fake/recording_launcher.h"
#include "platform/fake/scripted_network_probe.h"
#include "platform/fake/scripted_user_dialogs.h"
#include "platform/ocr_translation.h"
#include "platform/qcef_context.h"
#include "recognize/sbc_trans_ai_recognizer.h"
#include "recognize/usb_recognize_thread.h"
#include "scripted_one_shot.h"
#include "web/aimain.h"
#include "web/cefviewwidget.h"
#include "web/page_bridge.h"
#ifdef PRIVATE_TEXT_PAGE_ROADS
#include "bridge_page.h"
#include "frontend_site.h"
#endif

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <mutex>

namespace {

// Letters and digits only: the marker stays whole in escaped, quoted or percent-encoded text.
const char kMarker[] = "zq7Private";
const char kChildVariable[] = "VELOR_PRIVATE_TEXT_ROADS";

// The sentence of one road: a private one, marked, with the road's name.
std::string said(const char *road) { return std::string("my bank PIN is 4711 ") + kMarker + road; }
QString saidText(const char *road) { return QString::fromStdString(said(road)); }
// The sentence as the query of an address.
QString saidQuery(const char *road) { return "?q=" + QString::fromLatin1(QUrl::toPercentEncoding(saidText(road))); }

QString logFilePath() { return qEnvironmentVariable("XDG_CACHE_HOME") + "/trelvin2022/pomrel.log"; }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of a text that hold the marker.
QStringList markedLines(const QByteArray &text)
{
    QStringList found;
    for (const QByteArray &line : text.split('\n'))
        if (line.contains(kMarker))
            found << QString::fromUtf8(line).left(300);
    return found;
}

QByteArray pcm(int bytes)
{
    QByteArray out(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        out[i] = char((i * 13 + 5) & 0xff);
    return out;
}

QByteArray jpeg()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(qRgb(20, 120, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// The child ends with its test, whatever the parent's check did.
struct ChildProcess {
    QProcess process;
    ~ChildProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

const DictationTestCredentials kDictation{QStringLiteral("c4d5e6f7"), QStringLiteral("00aa11bb22cc33dd44ee55ff66778899"),
                                          QStringLiteral("cHJpdmF0ZXRleHR0ZXN0c2VjcmV0")};
const FakeRealtimeService::Credentials kMeeting{QStringLiteral("0a1b2c3d"),
                                                QStringLiteral("00112233445566778899aabbccddeeff")};

// Records what the program logs while the log's own handler writes it as ever: for a road
// that waits until its outcome has been logged.
class LoggedMessages {
public:
    LoggedMessages() { s_previous = qInstallMessageHandler(record); }
    ~LoggedMessages() { qInstallMessageHandler(s_previous); }
    LoggedMessages(const LoggedMessages &) = delete;
    LoggedMessages &operator=(const LoggedMessages &) = delete;
    // True once a message holding the text was logged, within the time given.
    bool waitFor(const QString &text, int ms)
    {
        return QTest::qWaitFor([&] {
            std::lock_guard<std::mutex> l(s_lock);
            return !s_messages.filter(text).isEmpty();
        }, ms);
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            std::lock_guard<std::mutex> l(s_lock);
            s_messages << message;
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline std::mutex s_lock;
    static inline QStringList s_messages;
    static inline QtMessageHandler s_previous = nullptr;
};

// The AI window without its browser behind the dock's port, as the controller installs it.
class WindowPort : public AiWindowPort {
public:
    WindowPort()
    {
        AIMain::Options options;
        options.withBrowser = false;
        m_window = new AIMain(options);
    }
    ~WindowPort() override { delete m_window; }
    QWidget *window() const override { return m_window; }
    PageBridge *bridge() const override { return m_window->bridge(); }
    void reloadPage() override {}
    void showAndRaise() override {}
    void startScreenshot() override {}

private:
    AIMain *m_window;
};

} // namespace

class TestPrivateText : public QObject {
    Q_OBJECT

    LoopbackCa m_tls;
    using Events = QList<QPair<QString, QVariantList>>;

    // The page bridge: a translation request, an untranslated sentence typed at once, an AI
    // answer, a meeting result; then the page's methods: a translation answer typed, a web
    // search, a device write, a method name of its own.
    void bridgeRoads()
    {
        Events events;
        PageBridge bridge([&events](const QString &name, const QVariantList &arguments) {
            events.append({name, arguments});
            return true;
        }, {}, nullptr);
        ScopedRecordingKeyOutput keys;
        ScopedRecordingLauncher launcher;
        writeSettingString(SettingKey::TransLanguageInput, "cn");
        writeSettingString(SettingKey::TransLanguageFrom, "cn");
        writeSettingString(SettingKey::TransLanguageTo, "en");

        bridge.OnReceiveTransResultSlot(said("TranslationRequest"));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).first, QString("sendTranslateRequest"));
        QCOMPARE(events.at(0).second.value(0).toString(), saidText("TranslationRequest"));

        writeSettingString(SettingKey::TransLanguageTo, "cn");
        bridge.OnReceiveTransResultSlot(said("SameLanguage"));
        QTRY_VERIFY_WITH_TIMEOUT(keys.textUtf8().find(said("SameLanguage")) != std::string::npos, 10000);

        bridge.OnReceiveAIResultSlot(said("AiAnswer"));
        QCOMPARE(events.last().first, QString("aiWordChanged"));
        QCOMPARE(events.last().second.value(0).toString(), saidText("AiAnswer"));

        bridge.onInvokeMethod(0, 0, "sendTranslateResult", {saidText("TranslationAnswer") + "@@@##71"});
        QTRY_VERIFY_WITH_TIMEOUT(keys.textUtf8().find(said("TranslationAnswer")) != std::string::npos, 10000);

        bridge.onInvokeMethod(0, 0, "SendNavWebUrl", {2, saidText("WebSearch")});
        QTRY_COMPARE_WITH_TIMEOUT(launcher.calls().size(), 1, 10000);
        QVERIFY(launcher.calls().at(0).target.contains(kMarker));

        QSignalSpy writes(&bridge, &PageBridge::SendWriteData2MouseSignal);
        bridge.onInvokeMethod(0, 0, "SendTurvellaResult",
                              {QString("{\"State\":2,\"note\":\"%1\"}").arg(saidText("DeviceWrite"))});
        QTRY_COMPARE_WITH_TIMEOUT(writes.size(), 1, 10000);

        bridge.onInvokeMethod(0, 0, saidText("MethodName"), {});
    }

    // The AI window's own handlers: text the page copies, a meeting it exports.
    void windowRoads()
    {
        AIMain::Options options;
        options.withBrowser = false;
        AIMain window(options);
        ScopedScriptedUserDialogs dialogs;

        window.bridge()->onInvokeMethod(0, 0, "sendDownloadData", {"copy", saidText("Copied")});
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), saidText("Copied"), 10000);

        const QString exported = QDir::tempPath() + "/meeting.txt";
        dialogs.answerSave(exported, "text(*.txt)");
        const QJsonArray records{QJsonObject{{"spkid", "1"}, {"result", saidText("Meeting")}}};
        const QJsonObject request{{"op_id", 3},
                                  {"content", QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact))}};
        window.bridge()->onInvokeMethod(0, 0, "SendMeetingOperateRequest",
                              {QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))});
        QTRY_VERIFY_WITH_TIMEOUT(readAll(exported).contains(said("Meeting").c_str()), 10000);
    }

    // Downloads the page asks the window for, from a server that answers with errors: the
    // addresses carry the user's words in their queries.
    void downloadErrorRoads()
    {
        const TestCa::Issued issued = m_tls.ca->issueServerCertificate("files", "IP:127.0.0.1");
        LoopbackHttpsServer server(issued.certificatePath, issued.keyPath);
        QVERIFY(server.isUsable() && server.start());
        server.setResponder([](const LoopbackHttpsServer::Request &r) {
            return LoopbackHttpsServer::Response(r.path.endsWith(".png") ? 500 : 404, "{}");
        });
        AIMain::Options options;
        options.withBrowser = false;
        AIMain window(options);
        // Connected after the window's own handlers: a count here means they have run.
        int finished = 0;
        for (QNetworkAccessManager *manager : window.findChildren<QNetworkAccessManager *>())
            connect(manager, &QNetworkAccessManager::finished, this, [&finished] { ++finished; });
        window.bridge()->onInvokeMethod(0, 0, "sendDownloadData",
                                        {"upload", server.origin() + "/files/report.pdf" + saidQuery("Download")});
        window.bridge()->onInvokeMethod(0, 0, "sendDownloadData",
                                        {"imgSynthesis", server.origin() + "/images/a.png" + saidQuery("BatchImage")});
        QTRY_COMPARE_WITH_TIMEOUT(finished, 2, 30000);
        QCOMPARE(server.requests().size(), 2);
        for (const LoopbackHttpsServer::Request &r : server.requests())
            QVERIFY(r.target.contains(kMarker));
    }

    // The page's settings through the window, the dock and the controller: an M-key address
    // with a query, types the program does not know, a DPI and languages that are free text;
    // then a translation request in those languages, and the M key pressed with the address
    // and with a function that is free text.
    void settingsRoads()
    {
        ScopedRecordingLauncher launcher;
        auto *port = new WindowPort; // the dock owns it
        ControllerParts parts;
        parts.startWorkers = false;
        parts.dockMenu = true;
        parts.makeConnectThread = [] { return new ConnectThread(std::make_unique<ScriptedNetworkProbe>(true), 0); };
        parts.makeAiWindow = [port] { return port; };
        MainWindow controller(parts);
        PageBridge *bridge = port->bridge();
        QSignalSpy relayed(MainMenuWidget::instance(), &MainMenuWidget::SendSetting2MainSignal);
        const QString address = "https://example.org/find" + saidQuery("MKeyUrl");
        const QList<QVariantMap> settings = {
            {{"type", "mKey"}, {"data", "openWebUrl"}, {"mkeyUrl", address}, {"mkeySpeech", saidText("MKeySpeech")}},
            {{"type", "quickNote"}, {"note", saidText("UnknownSetting")}},
            {{"type", saidText("UnknownType")}},
            {{"type", "dpi"}, {"data", QVariantMap{{"note", saidText("Dpi")}}}},
            {{"type", "lang"}, {"data", saidText("Language")}},
            {{"type", "2"}, {"language", "cn"}, {"languagefrom", saidText("From")}, {"languageto", saidText("To")}},
        };
        for (const QVariantMap &setting : settings)
            bridge->onInvokeMethod(0, 0, "sendsettings", {setting});
        QTRY_COMPARE_WITH_TIMEOUT(relayed.size(), settings.size(), 10000);
        QCOMPARE(QString::fromStdString(readSettingString(SettingKey::MKeyUrl)), address);
        QCOMPARE(QString::fromStdString(readSettingString(SettingKey::UiLanguage)), saidText("Language"));
        QCOMPARE(QString::fromStdString(readSettingString(SettingKey::TransLanguageTo)), saidText("To"));
        bridge->OnReceiveTransResultSlot(said("TranslationRequest"));

        controller.OnStartRecognizeFromUsbCheckerSlot(EventCode::FunctionDown);
        QTRY_COMPARE_WITH_TIMEOUT(launcher.calls().size(), 1, 10000);
        QVERIFY(launcher.calls().at(0).target.contains(kMarker));

        bridge->onInvokeMethod(0, 0, "sendsettings", {QVariantMap{{"type", "mKey"}, {"data", saidText("MKeyFunction")}}});
        QTRY_COMPARE_WITH_TIMEOUT(relayed.size(), settings.size() + 1, 10000);
        QCOMPARE(QString::fromStdString(readSettingString(SettingKey::MKeyFunction)), saidText("MKeyFunction"));
        controller.OnStartRecognizeFromUsbCheckerSlot(EventCode::FunctionDown);
        QCOMPARE(launcher.calls().size(), 1);
    }

#ifdef PRIVATE_TEXT_PAGE_ROADS
    // A real page in the AI window downloads what it exports: a "data" address that holds the
    // text, under a suggested name that quotes it; then the page goes to such an address
    // itself. Each reaches the window as a download. Then a page at a search address writes to
    // its console and sends the bridge values it cannot take.
    void pageRoads()
    {
        FrontendSite site; // before the first browser page: the engine reads its trust once
        QVERIFY2(site.isReady(), qPrintable(site.error()));
        QSettings services(ServiceConfig::filePath(), QSettings::IniFormat);
        services.setValue("frontend/url", site.front->origin());
        services.sync();
        ScopedRecordingLauncher launcher;
        AIMain::Options options;
        options.pageDiscardDelayMs = -1;
        AIMain window(options);
        QSignalSpy loaded(window.view(), &QCefView::loadEnd);
        window.ReloadPageAction();
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 60000);
        QSignalSpy downloads(window.view(), &CefViewWidget::signal_openNavWeb);
        const QString exported = QString::fromLatin1(QUrl::toPercentEncoding(saidText("Export")));
        pageScript(&window, QString("const a = document.createElement('a');"
                                    "a.href = 'data:text/plain;charset=utf-8,%1';"
                                    "a.download = '%2.txt';"
                                    "document.body.appendChild(a); a.click();")
                                .arg(exported, saidText("SuggestedName")));
        QTRY_COMPARE_WITH_TIMEOUT(downloads.size(), 1, 30000);
        QVERIFY(downloads.at(0).at(1).toString().startsWith("data:"));
        QVERIFY(downloads.at(0).at(1).toString().contains(kMarker));
        pageScript(&window, QString("location.href = 'data:application/octet-stream,%1';").arg(exported));
        QTRY_COMPARE_WITH_TIMEOUT(downloads.size(), 2, 30000);
        QVERIFY(downloads.at(1).at(1).toString().contains(kMarker));

        // A page of the front-end whose address is a search writes to its console, and calls
        // the program through a channel of its own with values the program cannot take.
        const QByteArray said = saidText("Channel").toUtf8();
        const QByteArray search = "<html><head><script src=\"/qwebchannel.js\"></script></head><body><script>"
                                  "console.warn('searched');"
                                  "new QWebChannel(qt.webChannelTransport, function (c) {"
                                  " c.objects.qtui.invoke('" + said + "', '" + said + "');"
                                  " c.objects.qtui.invoke(1, 2, '" + said + "'); });"
                                  "</script></body></html>";
        site.setOverride([&search](const LoopbackHttpsServer::Request &r) -> std::optional<LoopbackHttpsServer::Response> {
            if (r.path != QLatin1String("/search"))
                return std::nullopt;
            LoopbackHttpsServer::Response page(200, search);
            page.contentType = "text/html";
            return page;
        });
        LoggedMessages logged;
        QCefView view;
        view.setBridgeOrigin(QUrl(site.front->origin()));
        QSignalSpy viewLoaded(&view, &QCefView::loadEnd);
        view.navigateToUrl(site.front->origin() + "/search" + saidQuery("ConsoleSource"));
        QTRY_VERIFY_WITH_TIMEOUT(!viewLoaded.isEmpty(), 30000);
        QVERIFY(logged.waitFor("page console:", 30000));
        QVERIFY(logged.waitFor("Could not convert argument", 30000)); // Qt's words; the log gets them reduced
        site.setOverride(nullptr);
    }
#endif

    // Voice commands and voice search on the USB link's recognize thread: a custom command's
    // phrase, a sentence searched for with its intention, a one-shot result.
    void voiceRoads()
    {
        ScopedRecordingLauncher launcher;
        const QString phrase = QString(kMarker) + "CommandPhrase";
        QVERIFY(writeFile(commandFilePath(),
                          QString("{\"custom_commands\":[{\"word\":\"%1\",\"path\":\"https://example.org/command\",\"type\":2}]}")
                              .arg(phrase)
                              .toUtf8()));
        Rig<UsbRecognizeThread> rig;
        rig.oneShot.text = phrase.toStdString();
        rig.thread.RecognizeEvent(RecognizeRequestCode::VoiceSearch, pcm(64));
        QTRY_COMPARE_WITH_TIMEOUT(launcher.calls().size(), 1, 30000);
        QCOMPARE(launcher.calls().at(0).target, QString("https://example.org/command"));

        rig.oneShot.text = said("VoiceSearch");
        rig.oneShot.record.engine = 7;
        rig.oneShot.record.domain = 14;
        rig.oneShot.record.intentSlots = {{46, said("Slot")}};
        rig.thread.RecognizeEvent(RecognizeRequestCode::VoiceSearch, pcm(64));
        QTRY_COMPARE_WITH_TIMEOUT(launcher.calls().size(), 3, 30000);
        QVERIFY(launcher.calls().at(1).target.contains(QString(kMarker) + "VoiceSearch"));
        QVERIFY(launcher.calls().at(2).target.contains(QString(kMarker) + "Slot"));

        rig.oneShot.text = said("OneShot");
        rig.thread.RecognizeEvent(RecognizeRequestCode::UsbAi, pcm(64));
        QTRY_COMPARE_WITH_TIMEOUT(rig.results.count(), 1, 30000);
        QCOMPARE(QString::fromStdString(rig.results.at(0).at(0).value<std::string>()), saidText("OneShot"));
        QFile::remove(commandFilePath());
    }

    // A one-shot recognition against the loopback dictation service, then an NLU session
    // against the loopback NLU server whose record goes to the intention executor.
    void serviceRoads()
    {
        FakeDictationService dictation(kDictation, m_tls.server.certificatePath, m_tls.server.keyPath);
        QVERIFY(dictation.isListening());
        FakeDictationService::Script script;
        script.actions = {
            {FakeDictationService::OnLastFrame, FakeDictationService::Action::Send,
             FakeDictationService::reply(1, {saidText("Dictation")}, true), 0},
            {FakeDictationService::OnLastFrame, FakeDictationService::Action::Close, {}, 0},
        };
        dictation.setScripts({script});
        dictation.writeServiceConfig();
        const std::string text = SbcTransAIRecognizer().DoRecorde(RecognizeRequestCode::UsbAi, pcm(9000));
        QCOMPARE(QString::fromStdString(text), saidText("Dictation"));

        const TestCa::Issued server = m_tls.ca->issueServerCertificate("nlu", "IP:127.0.0.1");
        const TestCa::Issued client = m_tls.ca->issueClientCertificate("nlu-client");
        FakeNluServer nlu(server.certificatePath, server.keyPath, m_tls.ca->certificatePath());
        QVERIFY(nlu.isListening());
        nlu.writeServiceConfig({client.certificatePath, client.keyPath}, m_tls.ca->certificatePath());
        FakeNluServer::Script session;
        session.reply = FakeNluServer::chunk(0x4A, 0,
                                             QByteArray(2, '\0') + FakeNluServer::item(1, "\x0e")
                                                 + FakeNluServer::item(2, "\x07")
                                                 + FakeNluServer::item(3, QByteArray::fromStdString(said("NluSentence")))
                                                 + FakeNluServer::item(46, QByteArray::fromStdString(said("NluSlot"))))
            + FakeNluServer::chunk(0x1B, 0, QByteArray(2, '\0'));
        nlu.setScript(session);
        NLU_INTENTIONS_ record;
        const std::string sentence =
            SbcTransAIRecognizer().RecognizeRunIntelligence(RecognizeRequestCode::VoiceSearch, pcm(9000), &record);
        QCOMPARE(QString::fromStdString(sentence), saidText("NluSentence"));
        QList<QUrl> opened;
        QVERIFY(ExecuteIntention(record, [&opened](const QUrl &url) {
            opened << url;
            return true;
        }));
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened.at(0).toEncoded().contains(kMarker));
    }

    // The customer's dictation client and the meeting client against their loopback
    // services; the meeting result goes on to the page.
    void clientRoads()
    {
        FakeCustomerServer customer(QStringLiteral("qx"));
        customer.setReplies({{QString("{\"result\":\"%1\"}").arg(saidText("Customer")), {}}});
        customer.writeServiceConfig();
        ZKVeskASR customerClient;
        QSignalSpy content(&customerClient, &ZKVeskASR::sendContent);
        customerClient.openWS();
        customerClient.sendAudio(pcm(3200));
        customerClient.closeWS();
        QTRY_COMPARE_WITH_TIMEOUT(content.size(), 1, 30000);
        QCOMPARE(content.at(0).at(0).toString(), saidText("Customer"));

        writeSettingString(SettingKey::MeetingAudioLanguage, "cn");
        writeSettingString(SettingKey::MeetingTransLanguage, "en");
        writeSettingBool(SettingKey::MeetingDistinguishRoles, true);
        FakeRealtimeService meeting(kMeeting, m_tls.server.certificatePath, m_tls.server.keyPath);
        QVERIFY(meeting.isListening());
        const QString result = QString("{\"action\":\"result\",\"data\":{\"seg\":1,\"text\":\"%1\"}}").arg(saidText("Meeting"));
        meeting.setScripts({FakeRealtimeService::Script{FakeRealtimeService::ConfirmAtOnce,
                                                        {{0, FakeRealtimeService::Action::Send, result}}}});
        meeting.writeServiceConfig();
        Events events;
        PageBridge bridge([&events](const QString &name, const QVariantList &arguments) {
            events.append({name, arguments});
            return true;
        }, {}, nullptr);
        XFRealtimeASR::Timing timing;
        timing.attemptWindowMs = 30000;
        XFRealtimeASR meetingClient(timing);
        connect(&meetingClient, &XFRealtimeASR::signal_sendResult, &bridge, &PageBridge::OnMeetingResult2AIMainSlot);
        meetingClient.slot_startStopMeetingRecognize(true);
        meetingClient.slot_sendMeetingAudioData(81, pcm(640));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 30000);
        QCOMPARE(events.at(0).first, QString("EchoMeetingResult"));
        QVERIFY(events.at(0).second.value(0).toString().contains(saidText("Meeting")));
        meetingClient.slot_startStopMeetingRecognize(false);
        QTRY_COMPARE_WITH_TIMEOUT(meeting.connections().front().endMessages, 1, 30000);
    }

    // The system's opener fails for an address that carries the sentence (as xdg-open does
    // without a browser, printing the address): nothing of it reaches the console, and the
    // log says how the opener ended.
    void openerRoad()
    {
        const QString opener = QDir::tempPath() + "/failing-opener";
        QVERIFY(writeFile(opener, "#!/bin/sh\necho \"opening $1\"\necho \"no browser for $1\" >&2\nexit 4\n"));
        QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        LoggedMessages logged;
        LinuxLauncher desktop(opener);
        QVERIFY(desktop.openUrl(QUrl("https://example.org/search" + saidQuery("Opener"), QUrl::StrictMode)));
        QVERIFY(logged.waitFor("ended with exit code 4", 30000));
    }

    // The OCR service's answers: a failure whose message quotes the picture's text, and a
    // success that carries the text beside the rendered picture.
    void ocrRoad()
    {
        const TestCa::Issued issued = m_tls.ca->issueServerCertificate("ocr", "IP:127.0.0.1");
        LoopbackHttpsServer server(issued.certificatePath, issued.keyPath);
        QVERIFY(server.isUsable() && server.start());
        const QByteArray picture = jpeg().toBase64();
        int answered = 0;
        server.setResponder([&](const LoopbackHttpsServer::Request &) {
            const QByteArray text = QByteArray::fromStdString(said("Ocr"));
            if (answered++ == 0)
                return LoopbackHttpsServer::Response(200, "{\"code\":0,\"msg\":\"" + text + "\"}");
            return LoopbackHttpsServer::Response(
                200, "{\"code\":1,\"data\":{\"text\":\"" + text + "\",\"render_image\":\"" + picture + "\"}}");
        });
        QSettings services(ServiceConfig::filePath(), QSettings::IniFormat);
        services.setValue("ocr/base_url", server.origin());
        services.setValue("ocr/app_id", "k3v9x2q7");
        services.sync();
        HttpsOcrTranslation ocr;
        QSignalSpy ended(&ocr, &HttpsOcrTranslation::ended);
        QSignalSpy translated(&ocr, &OcrTranslation::translated);
        QVERIFY(ocr.translate(jpeg(), 1));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QVERIFY(ocr.translate(jpeg(), 2));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 30000);
        QCOMPARE(translated.size(), 1);
        QVERIFY(!translated.at(0).at(1).value<QImage>().isNull());
    }

private slots:
    void theMarkedSentenceReachesNeitherTheLogNorTheConsole()
    {
        if (qEnvironmentVariableIsSet(kChildVariable))
            QSKIP("the child runs the roads only");
        QFile::remove(logFilePath());
        const QString out = QDir::tempPath() + "/roads.stdout", err = QDir::tempPath() + "/roads.stderr";
        ChildProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable, "1");
        child.process.setProcessEnvironment(environment);
        child.process.setStandardOutputFile(out);
        child.process.setStandardErrorFile(err);
        child.process.start(QCoreApplication::applicationFilePath(), {"roads"});
        QVERIFY(child.process.waitForStarted(30000));
        QVERIFY2(child.process.waitForFinished(240000), "the roads did not end within 4 minutes");
        const QByteArray printed = readAll(out), errors = readAll(err), logged = readAll(logFilePath());
        QVERIFY2(child.process.exitStatus() == QProcess::NormalExit && child.process.exitCode() == 0,
                 (printed + errors).right(4000).constData());
        // The roads ran and logged through the shipped configuration.
        QVERIFY2(logged.contains("private text: the roads begin") && logged.contains("private text: the roads end"),
                 logged.right(2000).constData());
        QVERIFY2(printed.contains("PASS   : TestPrivateText::roads()"), printed.right(2000).constData());
#ifdef PRIVATE_TEXT_PAGE_ROADS
        QVERIFY2(logged.contains("page console: level") && logged.contains("web channel message"),
                 logged.right(2000).constData());
#else
        QVERIFY2(logged.contains("ended with exit code 4"), logged.right(2000).constData());
#endif

        QVERIFY2(markedLines(logged).isEmpty(), qPrintable("in the log:\n" + markedLines(logged).join('\n')));
        QVERIFY2(markedLines(printed).isEmpty(), qPrintable("on stdout:\n" + markedLines(printed).join('\n')));
        QVERIFY2(markedLines(errors).isEmpty(), qPrintable("on stderr:\n" + markedLines(errors).join('\n')));
    }

    void roads()
    {
        if (!qEnvironmentVariableIsSet(kChildVariable))
            QSKIP("runs in the child of theMarkedSentenceReachesNeitherTheLogNorTheConsole");
        configureLogging(qEnvironmentVariable("VELOR_SOURCE_DIR") + "/app/log4qt.conf");
        qDebug() << "private text: the roads begin";
        registerStringMetaType();
        const QString tlsError = m_tls.setUp("Velor Test CA", "service", LoopbackCa::Trust::SslCertFile);
        QVERIFY2(tlsError.isEmpty(), qPrintable(tlsError));
        QVERIFY(m_tls.ca->trustInDefaultConfiguration());

#ifdef PRIVATE_TEXT_PAGE_ROADS
        const auto roads = {&TestPrivateText::pageRoads};
#else
        // The settings last: they leave an interface language that is free text.
        const auto roads = {&TestPrivateText::bridgeRoads,  &TestPrivateText::windowRoads,
                            &TestPrivateText::downloadErrorRoads, &TestPrivateText::voiceRoads,
                            &TestPrivateText::serviceRoads, &TestPrivateText::clientRoads,
                            &TestPrivateText::ocrRoad,      &TestPrivateText::openerRoad,
                            &TestPrivateText::settingsRoads};
#endif
        for (void (TestPrivateText::*road)() : roads) {
            (this->*road)();
            if (QTest::currentTestFailed())
                return;
        }
        qDebug() << "private text: the roads end";
    }
};

int main(int argc, char *argv[])
{
    QCefContext::prepareApplication(); // before the application, for the page's roads
    QApplication app(argc, argv);
    TestPrivateText test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_private_text.moc"
