// The bridge through a real page: each call goes page -> qtui.invokeMethod -> QWebChannel -> the dispatcher and its handler, and the page records every event the program sends back.
#include "bridge_page.h"
#include "message_log.h"
#include "frontend_site.h"
#include "core/global_state.h"
#include "core/service_config.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "platform/fake/recording_key_output.h"
#include "platform/fake/recording_launcher.h"
#include "platform/fake/scripted_user_dialogs.h"
#include "platform/qcef_context.h"
#include "recognize/one_shot_typing.h"
#include "web/aimain.h"
#include "web/cefviewwidget.h"
#include "web/meeting_transcript.h"
#include "web/page_bridge.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTest>
#include <QUrlQuery>

#include <atomic>
#include <csignal>
#include <cstring>

// Qt Test runs the private slots in the order they are declared, and they share one window, one
// page, one settings store and one pair of clocks. A slot therefore starts from what the slots
// before it left, and most put back the settings or clock they changed. Some tests build a
// PageBridge of their own with a lambda as its sink, while the others drive the window's bridge
// and read what the page recorded. The last test leaves the view on a foreign origin, so a new
// test that needs the front-end belongs before it.
class TestBridge : public QObject {
    Q_OBJECT

    std::unique_ptr<FrontendSite> site;
    // Null until initTestCase has made it, so the delete in cleanupTestCase does no harm when the
    // set-up stops early.
    AIMain *w = nullptr;
    // The launcher and the keys collect over the whole run, so a test that reads one of them
    // clears it first.
    ScopedRecordingLauncher launcher;
    ScopedRecordingKeyOutput keys;
    ScopedScriptedUserDialogs dialogs; // operation 3 (the export) asks for a file or shows a message
    // 9:05:03.007 on 2 March 2025, which a translation request carries as 20250302090503007. The
    // time stands still unless a test moves it. translationRequests compares that literal text, so
    // a test before it that moves the clock has to set it back.
    QDateTime clock = QDateTime(QDate(2025, 3, 2), QTime(9, 5, 3, 7));
    // The monotonic clock of the page events' ages.
    qint64 ticks = 1000000;

    QVariant js(const QString &script) { return pageScript(w, script); }
    // The arguments are JavaScript source pasted into the call, so a text needs its own quotes and
    // "a, 2" passes two arguments. With an empty name nothing is invoked and the recorded events
    // are just collected. What is returned is gone from the page's record, so the next call gives
    // only newer events.
    QJsonArray call(const QString &name = QString(), const QString &arguments = QString())
    {
        return pageCall(w, name, arguments);
    }

    static QString setting(const char *key) { return QString::fromStdString(readSettingString(key)); }

    // The numbers of the meeting lines among the events, in the order they came.
    static QList<int> lineNumbers(const QJsonArray &events)
    {
        // An event is an array of its name followed by its arguments. A meeting line has JSON text
        // as its argument, which is parsed again to reach seq; a line without seq would count as
        // 0.
        QList<int> got;
        for (const QJsonValue &e : events)
            if (e.toArray().at(0).toString() == "EchoMeetingResult")
                got << QJsonDocument::fromJson(e.toArray().at(1).toString().toUtf8()).object().value("seq").toInt();
        return got;
    }
    static QList<int> numbers(int from, int to)
    {
        // The upper end is left out: numbers(8, 11) gives 8, 9, 10, and equal ends give an empty
        // list.
        QList<int> all;
        for (int i = from; i < to; ++i)
            all << i;
        return all;
    }
    static QJsonObject line(int seq, int padding = 0)
    {
        // The padding is a run of one letter, so a test can look for "wwww" in the log to see
        // whether a line's text leaked into it.
        return {{"action", "result"}, {"seq", seq}, {"text", QString(padding, QLatin1Char('w'))}};
    }

    // The user asks for a translation (English to German); the page gets the request.
    void ask()
    {
        // The languages are read when the request is made, so they are written first. They must
        // differ: with equal languages the text is typed at once and no request goes out. Callers
        // restore the defaults afterwards.
        writeSettingString(SettingKey::TransLanguageFrom, "en");
        writeSettingString(SettingKey::TransLanguageTo, "de");
        w->bridge()->OnReceiveTransResultSlot("translate this");
    }

private slots:
    void initTestCase()
    {
        site = std::make_unique<FrontendSite>();
        QVERIFY2(site->isReady(), qPrintable(site->error()));
        // The local site's address goes into the services file, and sync writes it out, before the
        // window is made and told to load its page.
        QSettings services(ServiceConfig::filePath(), QSettings::IniFormat);
        services.setValue("frontend/url", site->front->origin());
        services.sync();
        writeSettingDefaults(FIRST_RUN_DEFAULTS);
        AIMain::Options options;
        // Both lambdas read the members on each call, so a test moves the window's time by
        // assigning to clock or ticks.
        options.clock = [this] { return clock; };
        options.ticks = [this] { return ticks; };
        w = new AIMain(options);
        // The spy is connected before the load starts, so the end of the load cannot be missed.
        QSignalSpy ends(w->view(), &QCefView::loadEnd);
        w->ReloadPageAction();
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 30000);
        // The end of the load does not prove that the page's script has set up its recorder, so
        // this polls for it. typeof gives "undefined" for a name that does not exist yet, where
        // reading the name itself would throw.
        QTRY_VERIFY_WITH_TIMEOUT(js("typeof harness").toString() == "object", 20000);
        QVERIFY(pageSaysReady(w));
    }

    // While the page is away (discarded, or loading until it says it is ready), the events
    // the user waits for wait for it, the newest 16; the others go out (or nowhere) at once.
    void eventsWaitForTheReturningPage()
    {
        QStringList sent;
        // The sink notes each event as its name and first argument. An address travels inside a
        // JSON envelope that also holds an id and a time, so only the url is taken out of it.
        // Returning true tells the bridge that the event was delivered.
        PageBridge bridge([&](const QString &name, const QVariantList &arguments) {
            const QString first = arguments.value(0).toString();
            const QJsonObject envelope = QJsonDocument::fromJson(first.toUtf8()).object();
            sent << name + ":" + (name == "lorqview" ? envelope.value("payload").toObject().value("url").toString() : first);
            return true;
        }, [this] { return clock; });
        QSignalSpy waiting(&bridge, &PageBridge::eventWaiting);
        MessageLog::install();
        // Taking the lines empties the log, so the count below covers this test's own events.
        MessageLog::take();
        bridge.pageLeft();
        QVERIFY(!bridge.isPageReady());
        // 18 addresses, one question and one translation request make 20 waiting events for 16
        // places. The four oldest are dropped, which are addresses 0 to 3.
        for (int i = 0; i < 18; ++i)
            QVERIFY(bridge.pushTriggerUrl(QString("https://t.example/%1").arg(i).toStdString()));
        bridge.OnReceiveAIResultSlot("ask this");
        writeSettingString(SettingKey::TransLanguageFrom, "en");
        writeSettingString(SettingKey::TransLanguageTo, "de");
        bridge.OnReceiveTransResultSlot("translate this");
        // This goes out although the page is away, so it is the one entry in sent before the page
        // comes back.
        bridge.slot_menu_jump(66); // not one that waits
        QCOMPARE(sent, QStringList{"MenuJump:66"});
        // The signal comes for each event that starts to wait, including those that are dropped
        // later: 20 signals, but 16 events still held.
        QCOMPARE(waiting.size(), 20);
        QCOMPARE(bridge.waitingEvents(), PageBridge::kWaitingEventLimit);
        const QStringList lines = MessageLog::take();
        QCOMPARE(lines.filter("the oldest waiting ones are dropped").size(), 1); // once, not per event
        // The waiting events are sent before this call returns; no event loop runs between here
        // and the checks.
        bridge.PageAlreadyCreated("");
        // A null handler gives the messages back to Qt's default output.
        qInstallMessageHandler(nullptr);
        QVERIFY(bridge.isPageReady());
        QCOMPARE(bridge.waitingEvents(), 0);
        // The menu jump from before, then the 16 that waited.
        QCOMPARE(sent.size(), 1 + 16);
        // The oldest went: the last 14 addresses, the question and the request, in order.
        for (int i = 0; i < 14; ++i)
            QCOMPARE(sent.at(1 + i), QString("lorqview:https://t.example/%1").arg(i + 4));
        QCOMPARE(sent.at(15), QString("aiWordChanged:ask this"));
        QCOMPARE(sent.at(16), QString("sendTranslateRequest:translate this"));
        // Ready: straight out.
        QVERIFY(bridge.pushTriggerUrl("https://now.example/"));
        QCOMPARE(sent.size(), 18);
        // The translation languages were changed above, and later tests count on the defaults.
        writeSettingDefaults(FIRST_RUN_DEFAULTS);
    }

    // A meeting's lines wait for the page while the meeting runs, whatever their age, the
    // newest 512 of those no page got; a page whose document is new gets the meeting so far
    // again, its newest lines within the bounds of what is kept. What a bound drops is logged.
    void meetingLinesWithinTheirBounds_data()
    {
        QTest::addColumn<bool>("pageAway"); // while the lines come
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("padding"); // characters added to each line
        QTest::addColumn<int>("first");   // the first line the new document gets
        QTest::addColumn<QString>("logged");
        QTest::addColumn<int>("loggedLines");
        // The recording state went first, then the oldest lines.
        QTest::newRow("more wait than the cap") << true << MeetingTranscript::kWaitingLimit + 8 << 0 << 8
                                                << "(too many wait)" << 9;
        QTest::newRow("more lines than are kept") << false << MeetingTranscript::kKeptLimit + 20 << 0 << 20
                                                  << "no longer kept" << 1;
        // Lines of a little over 64 Ki characters each (their JSON around the text).
        const int big = 64 * 1024;
        const int fit = int(MeetingTranscript::kKeptChars / (big + 60));
        QTest::newRow("more characters than are kept") << false << fit + 5 << big << 5 << "no longer kept" << 1;
    }
    void meetingLinesWithinTheirBounds()
    {
        QFETCH(bool, pageAway);
        QFETCH(int, count);
        QFETCH(int, padding);
        QFETCH(int, first);
        QFETCH(QString, logged);
        QFETCH(int, loggedLines);
        QJsonArray sent;
        PageBridge bridge([&](const QString &name, const QVariantList &arguments) {
            QJsonArray e{name};
            for (const QVariant &a : arguments)
                e.append(QJsonValue::fromVariant(a));
            sent.append(e);
            return true;
        }, [this] { return clock; });
        qint64 now = 5000000;
        // This bridge gets its own monotonic time, so the wait can be made long without ageing
        // anything in the shared window.
        bridge.setTicks([&now] { return now; });
        MessageLog::install();
        MessageLog::take();
        if (pageAway)
            bridge.pageLeft();
        bridge.OnMeetingOperate2AIMainSlot(QJsonObject{{"record_op", 1}});
        for (int i = 0; i < count; ++i)
            bridge.OnMeetingResult2AIMainSlot(line(i, padding));
        // Ten times the bound that ends the wait of other events; the lines must still be there,
        // because the meeting has not ended.
        now += PageBridge::kEventWaitMs * 10; // a long meeting
        // The page was there all along, so each line must have arrived once and in order before
        // the reload makes the bridge send them again.
        if (!pageAway) {
            QCOMPARE(lineNumbers(sent), numbers(0, count));
            bridge.pageLeft(); // a reload: the next document is a new one
        }
        // Emptied so that the check sees what the new document gets and not the first delivery.
        sent = {};
        bridge.PageAlreadyCreated("");
        const QStringList lines = MessageLog::take();
        qInstallMessageHandler(nullptr);
        QCOMPARE(lineNumbers(sent), numbers(first, count));
        QCOMPARE(bridge.waitingEvents(), 0);
        QCOMPARE(lines.filter(logged).size(), loggedLines);
        // The log may tell how much was dropped, but neither the padding nor a piece of the line's
        // JSON may appear in it.
        for (const QString &l : lines)
            QVERIFY2(!l.contains("wwww") && !l.contains("\"seq\""), qPrintable(l));
        // After the replay a new line goes out alone and at once: nothing is left waiting and the
        // transcript is not sent a second time.
        sent = {};
        bridge.OnMeetingResult2AIMainSlot(line(count));
        QCOMPARE(lineNumbers(sent), QList<int>{count});
    }

    // The bridge without a window: events go to the sink it was given (none: nowhere), and
    // what only a window can do is asked for by its signals, after the dispatcher returned.
    void theBridgeStandsAlone()
    {
        QStringList sent;
        // The sink returns this flag, and pushTriggerUrl passes the answer on: first false, then
        // true. A new bridge hands events straight to its sink without having been told that a
        // page is ready.
        bool pageListens = false;
        PageBridge bridge([&](const QString &name, const QVariantList &arguments) {
            sent << name + ":" + QString::number(arguments.size());
            return pageListens;
        }, [this] { return clock; });
        QVERIFY(!bridge.pushTriggerUrl("https://a.example/"));
        pageListens = true;
        QVERIFY(bridge.pushTriggerUrl("https://a.example/"));
        QVERIFY(!PageBridge().pushTriggerUrl("https://a.example/"));

        // With no window connected, these spies are the receivers that show what the bridge asks
        // for.
        QSignalSpy downloads(&bridge, &PageBridge::downloadDataRequested);
        QSignalSpy saves(&bridge, &PageBridge::downloadBase64Requested);
        QSignalSpy exports(&bridge, &PageBridge::meetingExportRequested);
        QSignalSpy ready(&bridge, &PageBridge::pageReady);
        QSignalSpy dpi(&bridge, &PageBridge::SendWriteDPIRequest);
        bridge.onInvokeMethod(1, 1, "sendDownloadData", {"copy", "text"});
        bridge.onInvokeMethod(1, 1, "sendDownloadBase64", {"n", "txt", "data:,aGk="});
        bridge.onInvokeMethod(1, 1, "SendMeetingOperateRequest", {R"({"op_id": 3, "content": "[]"})"});
        bridge.onInvokeMethod(1, 1, "PageAlreadyCreated", {""});
        bridge.onInvokeMethod(1, 1, "sendsettings", {QVariantMap{{"type", "dpi"}, {"data", "3200"}}});
        // The calls have returned and no event loop has run, so a signal seen here would have been
        // emitted from inside the dispatcher.
        QCOMPARE(downloads.size() + saves.size() + exports.size() + ready.size() + dpi.size(), 0); // queued
        // The DPI request comes from the last call, so once it has arrived the others are checked
        // without a wait of their own.
        QTRY_COMPARE_WITH_TIMEOUT(dpi.size(), 1, 30000);
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(downloads.first(), (QList<QVariant>{"copy", "text"}));
        QCOMPARE(saves.size(), 1);
        QCOMPARE(exports.size(), 1);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(dpi.first().at(0).toInt(), 4);
        // Both pushes reached the sink, also the one it refused; the push on the bridge without a
        // sink left no trace here.
        QCOMPARE(sent, QStringList({"lorqview:1", "lorqview:1"}));
        writeSettingDefaults(FIRST_RUN_DEFAULTS);
    }

    // A call is matched by its exact name, case included, and by its number of arguments. The four
    // calls that do not match give the page no event and raise neither signal, while the
    // well-formed one at the end shows that the spy does work.
    void theDispatcherTakesExactNamesAndCounts()
    {
        QSignalSpy settings(w->bridge(), &PageBridge::SendSetting2MainMenuSignal);
        QSignalSpy update(w->bridge(), &PageBridge::UpdateSoftwareSignal);
        QCOMPARE(call("SendSettings", "{type: 'dpi', data: '800'}").size(), 0);
        QCOMPARE(call("sendsettings", "{type: 'dpi', data: '800'}, 2").size(), 0);
        QCOMPARE(call("noSuchMethod", "1").size(), 0);
        QCOMPARE(call("sendUpSoftWare").size(), 0);
        QCOMPARE(settings.size() + update.size(), 0);
        call("sendUpSoftWare", "'manifest'");
        QCOMPARE(update.size(), 1);
        QCOMPARE(update.first().at(0).toString(), QString("manifest"));
    }

    // The rows share the stored settings and nothing resets them in between, so their order
    // matters. The rows that expect a DPI of 800 to stay rely on "dpi leading zero" having stored
    // it, as the first-run default is 1600.
    void settingsFromThePage_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("dpiCode"); // -1: none sent
        QTest::newRow("dpi text") << "{type: 'dpi', data: '1600'}" << SettingKey::MouseDpi << "1600" << 42;
        // The text is read as a number before it is stored: "0800" becomes "800" and sends the
        // code for 800, which is 21.
        QTest::newRow("dpi leading zero") << "{type: 'dpi', data: '0800'}" << SettingKey::MouseDpi << "800" << 21;
        // 1000 has no code, so neither the setting nor the mouse is touched.
        QTest::newRow("dpi off the table") << "{type: 'dpi', data: '1000'}" << SettingKey::MouseDpi << "800" << -1;
        // The same value as text would be accepted; as a JavaScript number it changes nothing.
        QTest::newRow("dpi as a number") << "{type: 'dpi', data: 3200}" << SettingKey::MouseDpi << "800" << -1;
        // A boolean true does not switch the setting on, whereas the text '1' in the next row
        // does.
        QTest::newRow("isCut true") << "{type: '1', isCut: true}" << SettingKey::RidPunctuation << "false" << -1;
        QTest::newRow("isCut text 1") << "{type: '1', isCut: '1'}" << SettingKey::RidPunctuation << "true" << -1;
        // Two empty texts with different outcomes: the translation language reads back empty,
        // while the audio language is still "cn", which the last check of the test confirms for
        // each row.
        QTest::newRow("meeting empty texts") << "{type: 'meeting', meetingAudioLanguage: '', meetingTransLanguage: ''}"
                                             << SettingKey::MeetingTransLanguage << "" << -1;
        QTest::newRow("unknown type") << "{type: 'other', data: 'x'}" << SettingKey::MouseDpi << "800" << -1;
    }
    void settingsFromThePage()
    {
        QFETCH(QString, value);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(int, dpiCode);
        QSignalSpy relayed(w->bridge(), &PageBridge::SendSetting2MainMenuSignal);
        QSignalSpy dpi(w->bridge(), &PageBridge::SendWriteDPIRequest);
        call("sendsettings", value);
        // The value is passed on to the main menu once for each call, even when its type is
        // unknown or its DPI was refused.
        QCOMPARE(relayed.size(), 1);
        QCOMPARE(QString::fromStdString(readSettingString(key.toStdString())), stored);
        QCOMPARE(dpi.size(), dpiCode < 0 ? 0 : 1);
        if (dpiCode >= 0)
            QCOMPARE(dpi.first().at(0).toInt(), dpiCode);
        QCOMPARE(setting(SettingKey::MeetingAudioLanguage), QString("cn")); // empty texts keep it
    }

    void speechSettingsAloneSetTheWorkMode()
    {
        // Starts from another mode, so that the change to "1" can only come from the call.
        writeSettingString(SettingKey::WorkMode, "2");
        QSignalSpy modes(w->bridge(), &PageBridge::SendWorkmodeSignal);
        // The object has a type and nothing else; the missing language must not overwrite the
        // stored one.
        call("sendsettings", "{type: '1'}");
        QCOMPARE(setting(SettingKey::WorkMode), QString("1"));
        QCOMPARE(modes.size(), 1);
        QCOMPARE(setting(SettingKey::LanguageInput), QString("zh_cn"));
    }

    void translationAnswersAreTypedOnce()
    {
        // How "ABA" comes about: A answers the first request and its repeat finds none open. B
        // answers the second. A is typed again for the third, since the answer just before it was
        // B's. "no separator" finds no request, the empty text with stamp 9 uses up the fourth,
        // and so C has none left.
        keys.clear();
        // Each answer that is typed answers a request the page got ("?").
        for (const char *answer : {"?", "A@@@##7", "A@@@##7", "?", "B@@@##8", "?", "A@@@##7", "no separator", "?",
                                   "@@@##9", "C@@@##9"}) {
            if (QString(answer) == "?")
                ask();
            else
                call("sendTranslateResult", QString("'%1'").arg(answer));
        }
        QCOMPARE(QString::fromStdString(keys.textUtf8()), QString("ABA"));
        writeSettingDefaults(FIRST_RUN_DEFAULTS);
    }

    void anOversizedTranslationIsNotTyped()
    {
        // 5000 characters are refused as a whole, with one message to the user and nothing typed
        // in part; 4096 are still typed in full. The second answer needs a new request, because
        // the refused one used up the first, and another stamp, so that it does not count as a
        // repeat.
        keys.clear();
        QSignalSpy toasts(w->bridge(), &PageBridge::SetLabelDisplayTextSignal);
        ask();
        call("sendTranslateResult", QString("'%1@@@##20'").arg(QString(5000, QLatin1Char('x'))));
        QCOMPARE(QString::fromStdString(keys.textUtf8()), QString());
        QCOMPARE(toasts.size(), 1);
        ask();
        call("sendTranslateResult", QString("'%1@@@##21'").arg(QString(4096, QLatin1Char('y'))));
        QCOMPARE(QString::fromStdString(keys.textUtf8()), QString(4096, QLatin1Char('y')));
        writeSettingDefaults(FIRST_RUN_DEFAULTS);
    }

    // A translation answer is typed only into the window its request was asked in (decided as
    // an utterance's is), within the bound after it was asked; each answer takes its own
    // request off (the one whose timestamp it echoes, else the oldest the page got), and each
    // request ends typed or told, once. Steps: "ask" (the page gets a request, asked in the
    // window focused now), "age" (the bound passes), "almost", "focus:<window>",
    // "later" (a millisecond passes), "answer:<answer>" where $1, $2 stand for the timestamp
    // of the row's first and second request.
    void translationAnswersMustBeCurrent_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("typed");     // in window 1
        QTest::addColumn<QString>("elsewhere"); // in window 2
        QTest::addColumn<int>("told");          // "No translation result", or words not typed
        QTest::addColumn<QString>("logged");
        // One tick past the bound, the request has already ended, so the user is told once and the
        // answer's text goes nowhere.
        QTest::newRow("a late answer") << QStringList{"ask", "age", "answer:late@@@##41"} << "" << "" << 1
                                       << "to no current request";
        // No request was open, so there is nothing to tell the user; the log line is the only
        // sign.
        QTest::newRow("an unknown answer") << QStringList{"answer:stray@@@##42"} << "" << "" << 0
                                           << "to no current request";
        // The stamps 43 and 44 belong to no request, so each answer takes the oldest open one and
        // the texts come out in the order they arrive.
        QTest::newRow("two requests in a row")
            << QStringList{"ask", "ask", "answer:first@@@##43", "answer:second@@@##44"} << "firstsecond" << "" << 0
            << "";
        // An age equal to the bound still counts as current; "age" adds one tick more and does
        // not.
        QTest::newRow("just within the bound") << QStringList{"ask", "almost", "answer:inside@@@##45"} << "inside" << ""
                                               << 0 << "";
        // The request was asked in window 1 and the answer finds window 2 in focus, so neither
        // window gets the text and the user is told.
        QTest::newRow("the window moved between asking and the answer")
            << QStringList{"ask", "focus:2", "answer:moved@@@##46"} << "" << "" << 1 << "";
        // An empty answer ends its request as failed. Were that request left open, "good" would be
        // taken for it and each later answer would be one request behind.
        QTest::newRow("a failed answer followed by good ones")
            << QStringList{"ask", "answer:", "ask", "answer:good@@@##47", "ask", "answer:better@@@##48"}
            << "goodbetter" << "" << 1 << "without a translation";
        // Stamp 49 comes twice, so the second answer is refused even though a new request is open,
        // and that request ends as failed. The answer without a separator costs another one, which
        // makes two messages between the two typed words.
        QTest::newRow("a repeated and a malformed answer, then a good one")
            << QStringList{"ask", "answer:one@@@##49", "ask", "answer:again@@@##49", "ask", "answer:no separator",
                           "ask", "answer:two@@@##50"}
            << "onetwo" << "" << 2 << "the same answer again";
        // A late answer that echoes its request's timestamp is not the next request's answer.
        QTest::newRow("a late answer, echoing its timestamp, after the next request")
            << QStringList{"ask", "age", "later", "ask", "answer:late@@@##$1", "answer:second@@@##$2"} << "second"
            << "" << 1 << "to no current request";
        // One request more than the limit, each a millisecond after the last so that their stamps
        // differ. With a limit of 16 that is 17 requests: the first is pushed out and told, the
        // second is typed, and the other 15 end at the bound, so the user is told 1 + 15 = 16
        // times.
        QStringList pushedOut;
        for (int i = 0; i <= PageBridge::kWaitingEventLimit; ++i)
            pushedOut << "later" << "ask";
        QTest::newRow("an answer to a request pushed out by newer ones")
            << (pushedOut << "answer:pushed out@@@##$1" << "answer:second@@@##$2" << "age" << "answer:@@@##0") << "second"
            << "" << PageBridge::kWaitingEventLimit << "to no current request"; // the rest fail at the bound
        // Each answer names its request by stamp, so the later one can be answered first, and each
        // is typed in the window where it was asked. The repeat of the first answer finds its
        // request gone.
        QTest::newRow("answers out of order, by the timestamps they echo")
            << QStringList{"ask", "later", "focus:2", "ask", "answer:second@@@##$2", "focus:1", "answer:first@@@##$1",
                           "answer:first again@@@##$1"}
            << "first" << "second" << 0 << "to no current request";
    }
    void translationAnswersMustBeCurrent()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, typed);
        QFETCH(QString, elsewhere);
        QFETCH(int, told);
        QFETCH(QString, logged);
        keys.clear();
        std::atomic<int> notTyped{0};
        // The callback reports words that could not be typed. Those failures do not come as a
        // toast, so they are counted here and added to the toasts for the "told" column.
        OneShotTyping typing([&](size_t) { ++notTyped; });
        // Asked in the window focused now, as a key's press and release there would decide.
        w->bridge()->setTypistSource([&] { return typing.typist(TypingWindow::decide(PressPlace::now())); });
        MessageLog::install();
        MessageLog::take();
        QSignalSpy toasts(w->bridge(), &PageBridge::SetLabelDisplayTextSignal);
        QStringList asked;
        for (const QString &step : steps) {
            if (step == "ask") {
                ask();
                // The same format as the stamp in the request, taken before the clock can move.
                // Two requests without a "later" step between them share one stamp.
                asked << clock.toString("yyyyMMddhhmmsszzz");
            } else if (step == "age") {
                ticks += PageBridge::kEventWaitMs + 1;
            } else if (step == "almost") {
                ticks += PageBridge::kEventWaitMs;
            } else if (step == "later") {
                clock = clock.addMSecs(1);
            } else if (step.startsWith("focus:")) {
                keys.setFocus(step.mid(int(strlen("focus:"))).toULong());
            } else {
                QString answer = step.mid(int(strlen("answer:")));
                // $1 is replaced first, so a step with $10 would get the first stamp followed by a
                // 0; rows can use $1 to $9.
                for (int i = 0; i < asked.size(); ++i)
                    answer.replace(QString("$%1").arg(i + 1), asked.at(i));
                // The answer is put between single quotes in the script, so a row's text must not
                // contain one.
                call("sendTranslateResult", QString("'%1'").arg(answer));
            }
        }
        const QStringList lines = MessageLog::take();
        qInstallMessageHandler(nullptr);
        // The window outlives this function and its typist source refers to the local typing
        // object, so the source is taken away here. This and the other restoring lines stand
        // before the first check, because a failing QCOMPARE returns at once.
        w->bridge()->setTypistSource({});
        keys.setFocus(RecordingKeyOutput::kFirstWindow);
        clock = QDateTime(QDate(2025, 3, 2), QTime(9, 5, 3, 7));
        QCOMPARE(QString::fromStdString(keys.textUtf8()), typed);
        QCOMPARE(QString::fromStdString(keys.textUtf8(2)), elsewhere);
        QCOMPARE(toasts.size() + notTyped, told);
        if (!logged.isEmpty())
            QVERIFY2(!lines.filter(logged).isEmpty(), qPrintable(lines.join('\n')));
        for (const QString &line : lines) // sizes only
            QVERIFY2(!line.contains("translate this") && !line.contains("@@@##"), qPrintable(line));
        writeSettingDefaults(FIRST_RUN_DEFAULTS);
    }

    // The source language is adjusted for the page: "id" goes out as "ms" and an empty one as
    // "cn", while "id" as the target stays as it is. Whether the languages are equal is decided on
    // the stored values: "id" to "id" is typed directly, although the source would have been sent
    // as "ms".
    void translationRequests()
    {
        keys.clear();
        w->bridge()->OnReceiveTransResultSlot("hello");
        writeSettingString(SettingKey::TransLanguageFrom, "id");
        w->bridge()->OnReceiveTransResultSlot("apa");
        writeSettingString(SettingKey::TransLanguageFrom, "en");
        writeSettingString(SettingKey::TransLanguageTo, "id");
        w->bridge()->OnReceiveTransResultSlot("two");
        writeSettingString(SettingKey::TransLanguageFrom, "");
        w->bridge()->OnReceiveTransResultSlot("three");
        writeSettingString(SettingKey::TransLanguageFrom, "id");
        w->bridge()->OnReceiveTransResultSlot("same"); // equal languages: typed at once
        const QJsonArray events = call(QString());
        const QStringList expected = {
            R"(["sendTranslateRequest","hello","cn","en","20250302090503007"])",
            R"(["sendTranslateRequest","apa","ms","en","20250302090503007"])",
            R"(["sendTranslateRequest","two","en","id","20250302090503007"])",
            R"(["sendTranslateRequest","three","cn","id","20250302090503007"])",
        };
        QStringList got;
        // Comparing the compact JSON text covers the name, the order and the type of each argument
        // at once.
        for (const QJsonValue &e : events)
            got << QString::fromUtf8(QJsonDocument(e.toArray()).toJson(QJsonDocument::Compact));
        QCOMPARE(got, expected);
        QCOMPARE(QString::fromStdString(keys.textUtf8()), QString("same"));
        writeSettingDefaults(FIRST_RUN_DEFAULTS);
    }

    void meetingOperationsAndDeviceStates()
    {
        QSignalSpy ops(w->bridge(), &PageBridge::MeetingOperate2MainMenuSignal);
        QSignalSpy writes(w->bridge(), &PageBridge::SendWriteData2MouseSignal);
        // Operation 3 goes to the export and 6 is not known, so neither reaches the main menu. The
        // object passed after the loop is ignored, since the bridge expects JSON text; otherwise
        // operation 1 would appear twice.
        for (int op : {1, 2, 3, 4, 5, 6})
            call("SendMeetingOperateRequest", QString("JSON.stringify({op_id: %1})").arg(op));
        call("SendMeetingOperateRequest", "{op_id: 1}"); // an object, not a JSON text
        // Values on both sides of the range 0 to 255, then a number given as text. Among the
        // commands expected below, two carry a state, 2 and 255; 256, -1 and the quoted "2" add
        // none.
        for (const char *state : {"0", "1", "2", "255", "256", "-1", "\"2\""})
            call("SendTurvellaResult", QString("JSON.stringify({State: %1})").arg(state));
        QList<int> opList;
        for (const QList<QVariant> &o : ops)
            opList << o.at(0).toInt();
        QCOMPARE(opList, (QList<int>{1, 2, 4, 5}));
        QStringList commands;
        for (const QList<QVariant> &c : writes)
            commands << QString("%1,%2,%3").arg(c.at(0).toInt()).arg(c.at(1).toInt()).arg(c.at(2).toInt());
        QCOMPARE(commands, QStringList({"3,42,0", "3,43,0", "3,82,0", "3,81,0", "3,97,2", "3,97,255"}));
    }

    void links()
    {
        launcher.clear();
        QCOMPARE(call("SendNavWebUrl", "1, 'https://example.org/a'").size(), 0);
        // An address without a scheme is not opened. The page gets an error event instead, and the
        // launcher's count stays at two for this test's three calls.
        const QJsonArray events = call("SendNavWebUrl", "1, 'example.org'");
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).toArray().at(0).toString(), QString("ErrorMsg2Web"));
        QCOMPARE(events.at(0).toArray().at(1).toString(), QString("The link failed to open. Please try again."));
        // With 2 as the first argument the text is searched for, not opened. Its characters are
        // chosen to break a query that is not encoded: a bare & would start another parameter and
        // a bare # would end the query.
        call("SendNavWebUrl", "2, 'a&b #c 50% x+y'");
        const QList<RecordingLauncher::Call> calls = launcher.calls();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).target, QString("https://example.org/a"));
        const QUrl search(calls.at(1).target);
        QCOMPARE(search.host(), QString("www.baidu.com"));
        QCOMPARE(search.path(), QString("/s"));
        QCOMPARE(QUrlQuery(search).queryItemValue("wd", QUrl::FullyDecoded), QString("a&b #c 50% x+y"));
    }

    // A page that opens links or windows in a loop: three a second reach the system's
    // browser, the rest are dropped with one log line per burst.
    void linksAreLimitedToThreeASecond()
    {
        // Moves away from the links opened by the test before, which would otherwise count towards
        // this second.
        clock = clock.addSecs(10);
        launcher.clear();
        MessageLog::install();
        MessageLog::take();
        QSignalSpy windows(w->view(), &CefViewWidget::signal_openNavWeb);
        // The calls and the windows share one allowance. The first three calls use it up, so the
        // other 197 calls and all 50 windows are dropped.
        js("for (var i = 0; i < 200; ++i) harness.call('SendNavWebUrl', 1, 'https://example.org/' + i);"
           "for (var j = 0; j < 50; ++j) window.open('https://example.org/w' + j);");
        call(QString());
        // Every window the page opened was asked for (and dropped).
        QTRY_COMPARE_WITH_TIMEOUT(windows.size(), 50, 30000);
        QStringList opened;
        for (const RecordingLauncher::Call &c : launcher.calls())
            opened << c.target;
        QCOMPARE(opened, QStringList({"https://example.org/0", "https://example.org/1", "https://example.org/2"}));
        // Taking the lines empties the log, so each use counts the bursts since the use before.
        const auto burstLines = [] {
            int n = 0;
            for (const QString &line : MessageLog::take())
                n += line.contains("the page opens links faster than 3 a second") ? 1 : 0;
            return n;
        };
        QCOMPARE(burstLines(), 1);
        // A second later three more go through; the next burst has its own line.
        clock = clock.addSecs(1);
        // Numbers 0 to 2 go through and bring the total to 6; 3 and 4 are dropped and make the
        // second burst.
        for (int i = 0; i < 5; ++i)
            call("SendNavWebUrl", QString("1, 'https://example.org/later%1'").arg(i));
        QCOMPARE(launcher.calls().size(), 6);
        QCOMPARE(launcher.calls().last().target, QString("https://example.org/later2"));
        QCOMPARE(burstLines(), 1);
        qInstallMessageHandler(nullptr);
        // Leaves the next tests a full allowance.
        clock = clock.addSecs(10);
    }

    // Text the page copies reaches the debug log as its length only.
    void copiedTextIsLoggedAsItsLength()
    {
        MessageLog::install();
        MessageLog::take();
        // "start-" has 6 characters, which with the 100,000 that follow gives the 100006 in the
        // expected line. The page builds the same text with repeat, so the script sent to it stays
        // short.
        const QString text = "start-" + QString(100000, QLatin1Char('x'));
        call("sendDownloadData", "'copy', " + QString("'start-' + 'x'.repeat(100000)"));
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        const QStringList lines = MessageLog::take();
        qInstallMessageHandler(nullptr);
        int found = 0;
        for (const QString &line : lines) {
            // A bound on each line's length also catches a log line that prints part of the text
            // without its beginning.
            QVERIFY2(line.size() < 400, qPrintable(line.left(200)));
            QVERIFY2(!line.contains("start-"), qPrintable(line.left(200)));
            if (line.startsWith("sendDownloadData:")) {
                ++found;
                QCOMPARE(line, QString("sendDownloadData: type copy with 100006 characters"));
            }
        }
        QCOMPARE(found, 1);
    }

    void snapshotAndReset()
    {
        writeSettingDefaults(FIRST_RUN_DEFAULTS);
        js("harness.take()");
        // Each call starts its own timer: two calls, two snapshots a second later.
        js("harness.call('PageAlreadyCreated', ''); harness.call('PageAlreadyCreated', '')");
        QTRY_COMPARE_WITH_TIMEOUT(js("harness.events.length").toInt(), 2, 10000);
        const QJsonArray events = QJsonDocument::fromJson(js("harness.take()").toString().toUtf8()).array();
        const QString snapshot = events.at(0).toArray().at(1).toString();
        QCOMPARE(events.at(1).toArray().at(1).toString(), snapshot);
        const QJsonObject o = QJsonDocument::fromJson(snapshot.toUtf8()).object();
        QCOMPARE(o.value("type").toString(), QString("1"));
        // Language and dialect travel in one text, joined by "@@".
        QCOMPARE(o.value("inputValue").toString(), QString("zh_cn@@mandarin"));
        QCOMPARE(o.value("isCut").toString(), QString("0"));
        QCOMPARE(o.value("value2").toString(), QString("cn"));
        QCOMPARE(o.value("valueLeft").toString(), QString("zh_cn"));
        QCOMPARE(o.value("valueRight").toString(), QString("en"));
        QCOMPARE(o.value("dpi").toString(), QString("1600"));
        QCOMPARE(o.value("mKey").toString(), QString("enter"));
        QCOMPARE(o.value("captureScreenShortCut").toBool(), true);
        QCOMPARE(o.value("autoAICreate").toBool(), false);
        QCOMPARE(o.value("meetingIsTrans").toBool(), true);
        QCOMPARE(o.value("lang").toString(), QString("zh"));
        // The raw text is checked too, since the parsed object would hide a change in the order of
        // the keys or in the indentation.
        QVERIFY(snapshot.startsWith("{\n    \"autoAICreate\": false,\n    \"captureScreenShortCut\": true,\n"));

        // Reset: the reset defaults, the language signal, the snapshot, then a reload.
        QSignalSpy languages(w->bridge(), &PageBridge::uiLanguageChanged);
        QSignalSpy ends(w->view(), &QCefView::loadEnd);
        // Differs from the reset default of 1600, so that the reset shows.
        writeSettingString(SettingKey::MouseDpi, "800");
        js("harness.call('OnReceiveResetQuest', 1)");
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
        QCOMPARE(languages.size(), 1);
        QCOMPARE(languages.first().at(0).toString(), QString("zh"));
        QCOMPARE(setting(SettingKey::MouseDpi), QString("1600"));
        // The two sets of defaults differ: the first-run set has this on, as the snapshot above
        // shows, and the reset set turns it off.
        QCOMPARE(readSettingBool(SettingKey::CaptureShortcut), false);
        // The reset replaced the document, so the next tests have to wait for the new page and its
        // ready message.
        QTRY_VERIFY_WITH_TIMEOUT(js("typeof harness").toString() == "object", 20000);
        QVERIFY(pageSaysReady(w));
    }

    // What happens to an event the user waits for while the page is away: it reaches the next
    // page that says it is ready, unless its bound passed or the load failed; then it is
    // dropped with a log line, and a translation request tells the user that it failed.
    void pageEventRules_data()
    {
        QTest::addColumn<QString>("away");  // how the page goes
        QTest::addColumn<QString>("event"); // what is sent meanwhile
        QTest::addColumn<int>("ageMs");     // how long it waits
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<int>("failures"); // "No translation result" told to the user
        QTest::addColumn<QString>("logged");
        // One more than the longest wait allowed; a wait of exactly kEventWaitMs would still be in
        // time.
        const int expired = PageBridge::kEventWaitMs + 1;
        QTest::newRow("an expired translation request")
            << "program reload" << "translation" << expired << false << 1 << "sendTranslateRequest of";
        QTest::newRow("an expired trigger address")
            << "program reload" << "trigger" << expired << false << 0 << "the AI page did not take the matched address";
        // A meeting's lines wait while it runs; after its end, within the bound.
        QTest::newRow("a meeting line past the bound while the meeting runs")
            << "program reload" << "meeting" << expired << true << 0 << "";
        QTest::newRow("a meeting line past the bound after the meeting ended")
            << "program reload" << "meeting ended" << expired << false << 0 << "EchoMeetingResult of";
        QTest::newRow("a failed load") << "failed load" << "translation" << 0 << false << 1 << "the page's load failed";
        QTest::newRow("a trigger and a failed load")
            << "failed load" << "trigger" << 0 << false << 0 << "the AI page did not take the matched address";
        QTest::newRow("the page's own reload") << "own reload" << "ai" << 0 << true << 0 << "";
        QTest::newRow("a renderer that ends") << "renderer ends" << "ai" << 0 << true << 0 << "";
        QTest::newRow("a meeting result while away") << "program reload" << "meeting" << 0 << true << 0 << "";
        // The load of a link that became a download began, and the page stayed: it takes what
        // waited without saying it is ready again.
        QTest::newRow("a link that became a download") << "download" << "ai" << 0 << true << 0 << "";
    }
    void pageEventRules()
    {
        QFETCH(QString, away);
        QFETCH(QString, event);
        QFETCH(int, ageMs);
        QFETCH(bool, delivered);
        QFETCH(int, failures);
        QFETCH(QString, logged);
        // The meeting ends with the row, whatever its checks did.
        const auto endMeeting = qScopeGuard([this] {
            if (w->bridge()->meetingRunning())
                w->bridge()->OnMeetingOperate2AIMainSlot(QJsonObject{{"record_op", 2}});
        });
        // Empties the page's record, so that events from earlier tests are not counted.
        js("harness.take()");
        keys.clear();
        MessageLog::install();
        MessageLog::take();
        // The spies are set up before the page is sent away, as a fast load could otherwise finish
        // unseen.
        QSignalSpy toasts(w->bridge(), &PageBridge::SetLabelDisplayTextSignal);
        QSignalSpy states(w->view(), &QCefView::loadingStateChanged);
        QSignalSpy ends(w->view(), &QCefView::loadEnd);
        QSignalSpy errors(w->view(), &QCefView::loadError);
        QSignalSpy rendererEnds(w->view(), &QCefView::renderProcessEnded);
        QSignalSpy kept(w->view(), &QCefView::documentKept);

        if (away == "program reload") {
            // No wait follows: the bridge must count the page as gone when this returns. The
            // branches in which the browser starts the navigation wait for the loading state, as
            // an event sent sooner would still go to the old page.
            w->ReloadPageAction();
        } else if (away == "own reload") {
            // The timer lets the script return its result before the reload takes the page away.
            js("setTimeout(function () { location.reload(); }, 0)");
            QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && states.first().at(1).toBool(), 20000);
        } else if (away == "renderer ends") {
            const qint64 renderer = w->view()->renderProcessId();
            // More than a check of the view: kill with 0 or a negative number would signal a whole
            // group of processes, this test possibly included.
            QVERIFY(renderer > 0);
            QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);
            QTRY_COMPARE_WITH_TIMEOUT(rendererEnds.size(), 1, 20000);
        } else if (away == "failed load") {
            // Nothing listens on this port, so the load is certain to fail.
            w->view()->navigateToUrl(QString("https://127.0.0.1:%1/").arg(FrontendSite::closedPort()));
            QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && states.first().at(1).toBool(), 20000);
        } else if (away == "download") {
            launcher.clear();
            js("document.getElementById('download').click()");
            QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && states.first().at(1).toBool(), 20000);
        }
        const QString name = event == "translation" ? "sendTranslateRequest"
                             : event == "trigger"   ? "lorqview"
                             : event == "ai"        ? "aiWordChanged"
                                                    : "EchoMeetingResult";
        if (event == "translation")
            ask();
        else if (event == "trigger")
            QVERIFY(w->bridge()->pushTriggerUrl("https://waited.example/"));
        else if (event == "ai")
            w->bridge()->OnReceiveAIResultSlot("answer this");
        else
            w->bridge()->OnMeetingResult2AIMainSlot(QJsonObject{{"action", "result"}, {"line", "said this"}});
        // The end comes after the line but before the time passes, so the line waits as part of a
        // finished meeting and the bound applies to it.
        if (event == "meeting ended")
            w->bridge()->OnMeetingOperate2AIMainSlot(QJsonObject{{"record_op", 2}});
        // The age is made by moving the monotonic clock, so the row takes no real waiting time.
        ticks += ageMs;

        if (away == "failed load") {
            QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 30000);
            // A failed load may report an end as well. The list is cleared so that the wait below
            // sees the end of the reload and not that one.
            ends.clear();
            w->ReloadPageAction();
        }
        QJsonArray events;
        if (away == "download") {
            QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 30000);
            // A navigation that turns into a download ends as an aborted load. That must not count
            // as a failed load, which would drop the waiting event.
            QCOMPARE(errors.first().at(3).toInt(), int(QCefView::ERR_ABORTED));
            QTRY_COMPARE_WITH_TIMEOUT(kept.size(), 1, 20000);
            // The document was kept, so there is no new ready message to wait for and the events
            // are just collected.
            events = call();
        } else {
            // The next page (the window reloads a page whose renderer ended, for the event).
            QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(js("typeof harness").toString() == "object", 20000);
            QVERIFY(pageSaysReady(w, &events));
        }
        // Counts instead of searching, so an event delivered twice fails the row as well.
        int got = 0;
        for (const QJsonValue &e : events)
            got += e.toArray().at(0).toString() == name ? 1 : 0;
        QCOMPARE(got, delivered ? 1 : 0);
        QCOMPARE(toasts.size(), failures);
        // Whatever becomes of the event, nothing may be typed: no translation was ever answered.
        QCOMPARE(QString::fromStdString(keys.textUtf8()), QString());
        const QStringList lines = MessageLog::take();
        qInstallMessageHandler(nullptr);
        if (!logged.isEmpty())
            QVERIFY2(!lines.filter(logged).isEmpty(), qPrintable(lines.join('\n')));
        // Checked in each row, also in those where the event is dropped and the log has to name
        // it.
        for (const QString &line : lines) // sizes only
            for (const char *text : {"translate this", "waited.example", "answer this", "said this"})
                QVERIFY2(!line.contains(text), qPrintable(line));
        writeSettingDefaults(FIRST_RUN_DEFAULTS);
    }

    // A renderer that ends mid-meeting: the lines sent to it before the program heard of its
    // end, and those that came after, reach the page that replaces it, after the whole
    // transcript before them, in order, each once.
    void aMeetingOutlastsItsRenderer()
    {
        js("harness.take()");
        const auto endMeeting = qScopeGuard([this] {
            if (w->bridge()->meetingRunning())
                w->bridge()->OnMeetingOperate2AIMainSlot(QJsonObject{{"record_op", 2}});
        });
        // The counter runs on over the calls of say, so the whole test has one unbroken numbering
        // and a lost, repeated or misplaced line shows in the lists.
        int next = 0;
        const auto say = [&](int n) {
            for (int i = 0; i < n; ++i)
                w->bridge()->OnMeetingResult2AIMainSlot(line(next++));
        };
        w->bridge()->OnMeetingOperate2AIMainSlot(QJsonObject{{"record_op", 1}});
        say(10);
        const QJsonArray before = call();
        QCOMPARE(before.at(0).toArray(), (QJsonArray{"EchoMeetingRecordingStatus", 1}));
        QCOMPARE(lineNumbers(before), numbers(0, 10));

        QSignalSpy rendererEnds(w->view(), &QCefView::renderProcessEnded);
        QSignalSpy ends(w->view(), &QCefView::loadEnd);
        const qint64 renderer = w->view()->renderProcessId();
        QVERIFY(renderer > 0);
        QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);
        // No event loop runs between the kill and these lines, so the bridge still believes the
        // page is there and sends 10 to 14 to a renderer that is gone. They can be recovered only
        // because the transcript is kept.
        say(5); // before the program hears of the end
        QTRY_COMPARE_WITH_TIMEOUT(rendererEnds.size(), 1, 20000);
        say(5); // while the page is away
        // The test asks for no reload; the window loads the page again by itself.
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(js("typeof harness").toString() == "object", 20000);
        QJsonArray after;
        QVERIFY(pageSaysReady(w, &after));
        // The recording state comes before the lines again, so the new page knows that a meeting
        // is running when it gets them.
        QCOMPARE(after.at(0).toArray(), (QJsonArray{"EchoMeetingRecordingStatus", 1}));
        QCOMPARE(lineNumbers(after), numbers(0, 20));
        say(1);
        QCOMPARE(lineNumbers(call()), QList<int>{20});
    }

    void eventsOfTheProgram()
    {
        js("harness.take()");
        w->bridge()->OnMeetingOperate2AIMainSlot(QJsonObject{{"record_op", 1}});
        w->bridge()->OnMeetingOperate2AIMainSlot(QJsonObject{{"record_op", 2}});
        w->bridge()->OnMeetingOperate2AIMainSlot(QJsonObject{{"record_op", 3}});
        // The four recording messages make three events, the last of them without a number, so one
        // of the four tells the page nothing.
        w->bridge()->OnMeetingOperate2AIMainSlot(QJsonObject{{"other", 1}});
        w->bridge()->OnMeetingResult2AIMainSlot(QJsonObject{{"action", "result"}});
        // Text that is not JSON is passed on to the page unchanged.
        w->OnReceiveUpdateInfoSlot("not json");
        w->bridge()->OnReceiveAIResultSlot("ask this");
        w->bridge()->slot_menu_jump(66);
        // Connection and serial number are set before the request at the end, whose answer reports
        // both.
        setUsbConnected(true);
        writeSettingString(SettingKey::DeviceSerialNumber, "SN1");
        // An empty address is still pushed, and the page gets an envelope with an empty url.
        QVERIFY(w->bridge()->pushTriggerUrl(""));
        w->bridge()->OnReceiveSNRequest(0);
        const QJsonArray events = call(QString());
        QCOMPARE(events.size(), 9);
        const auto event = [&](int i) { return events.at(i).toArray(); };
        QCOMPARE(event(0), (QJsonArray{"EchoMeetingRecordingStatus", 1}));
        QCOMPARE(event(1), (QJsonArray{"EchoMeetingRecordingStatus", 2}));
        QCOMPARE(event(2), (QJsonArray{"EchoMeetingRecordingStatus"}));
        QCOMPARE(event(3).at(0).toString(), QString("EchoMeetingResult"));
        QCOMPARE(event(3).at(1).toString(), QString("{\n    \"action\": \"result\"\n}\n"));
        QCOMPARE(event(4), (QJsonArray{"SendUpdateInfo", "not json"}));
        QCOMPARE(event(5), (QJsonArray{"aiWordChanged", "ask this"}));
        QCOMPARE(event(6), (QJsonArray{"MenuJump", 66}));
        QCOMPARE(event(7).at(0).toString(), QString("lorqview"));
        const QJsonObject envelope = QJsonDocument::fromJson(event(7).at(1).toString().toUtf8()).object();
        QCOMPARE(envelope.value("version").toString(), QString("1.0"));
        QCOMPARE(envelope.value("type").toString(), QString("push"));
        QCOMPARE(envelope.value("action").toString(), QString("OpenZkUrl"));
        QCOMPARE(envelope.value("request_id").toString(), QString::fromUtf8(QSysInfo::machineUniqueId()));
        // The envelope's time is in whole seconds, unlike the millisecond stamp of a translation
        // request. JSON numbers are read as doubles, which hold such a value exactly.
        QCOMPARE(envelope.value("timestamp").toDouble(), double(clock.toSecsSinceEpoch()));
        QCOMPARE(envelope.value("payload").toObject().value("url").toString(), QString());
        // The serial-number answer carries the live connection state.
        const QJsonObject sn = QJsonDocument::fromJson(event(8).at(1).toString().toUtf8()).object();
        QCOMPARE(event(8).at(0).toString(), QString("EchoSnRequest"));
        QCOMPARE(sn.value("sn").toString(), QString("SN1"));
        QCOMPARE(sn.value("connected").toBool(), true);

        // Another origin in the main frame gets nothing: the address waits for the front-end.
        QSignalSpy ends(w->view(), &QCefView::loadEnd);
        w->view()->navigateToUrl(site->other->origin() + "/foreign.html");
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
        // The push counts as accepted because the address is put aside; the waiting count of 1
        // shows that it was not handed to the foreign page.
        QVERIFY(w->bridge()->pushTriggerUrl("https://example.org"));
        QCOMPARE(w->bridge()->waitingEvents(), 1);
    }

    // The window goes while the application and the local site still exist; both outlive this
    // slot.
    void cleanupTestCase() { delete w; }
};

// Written out instead of using Qt's test macro because prepareApplication has to come before the
// QApplication is made. The test object is declared after the application and so is destroyed
// before it. The exit code is 0 only when no test failed.
int main(int argc, char *argv[])
{
    QCefContext::prepareApplication();
    QApplication app(argc, argv);
    TestBridge test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_bridge.moc"
