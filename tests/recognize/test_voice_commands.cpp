// A voice-search sentence through both recognize threads runs the user's command (folder, file or program, web address), each checked before anything starts, or else the web search and then the intention's address.
#include "core/settings.h"
#include "nlu/custom_command.h"
#include "platform/fake/recording_launcher.h"
#include "recognize/ble_recognize_thread.h"
#include "recognize/usb_recognize_thread.h"
#include "scripted_one_shot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Plays data rows against both links: commands_data() pairs a command file and a spoken sentence
// with the log they must leave, and commands() runs a row on the USB thread first, then on the BLE
// one. voiceSearch() feeds the thread through a scripted recognizer and waits for its signals.
// Launches end up in a recording launcher and message texts in m_boxes, through the presenter that
// initTestCase() installs before the rows run. Rows carry @DIR@ and @NOT_FOUND@ because the
// temporary folder is known only at run time and the links word one message differently.
struct Boxes {
    std::mutex m;
    QStringList texts;
    // Copies out and empties the list under one lock, so a text added by another thread meanwhile
    // lands either in this result or in the next one.
    QStringList take()
    {
        std::lock_guard<std::mutex> l(m);
        return std::exchange(texts, {});
    }
};

// Creates missing parent folders, then replaces the file's content; false when the open, the full
// write or the permission change fails.
bool writeFile(const QString &path, const QByteArray &text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return false;
    f.close();
    return !executable || f.setPermissions(f.permissions() | QFile::ExeOwner);
}
} // namespace

class TestVoiceCommands : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    Boxes m_boxes;

    QString expand(QString text) const { return text.replace("@DIR@", m_dir.path()); }

    // Runs one voice search on the link's thread; returns the launches and boxes, in order.
    template <class Thread>
    QStringList voiceSearch(const std::string &sentence, int oneShotCode)
    {
        Rig<Thread> rig;
        rig.oneShot.text = sentence;
        rig.oneShot.record.engine = 7;
        rig.oneShot.record.domain = 14;
        // The record is the same for all rows, so the address opened for the intention is
        // `weather` whatever was said, even after "C++ & #5%".
        rig.oneShot.record.intentSlots = {{46, "北京"}};
        rig.thread.RecognizeEvent(12, QByteArray("pcm"));
        // On failure the QTRY macro executes a plain return, which this function's return type
        // rules out; the lambda absorbs it. Execution then goes on here, so commands() has to ask
        // currentTestFailed() afterwards.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(rig.toasts.count(), 1, 30000); }();
        // The thread takes requests one after another: once this one is answered, the
        // voice command before it has finished.
        rig.thread.RecognizeEvent(oneShotCode, QByteArray("pcm"));
        [&] { QTRY_COMPARE_WITH_TIMEOUT(rig.results.count(), 1, 30000); }();
        return {};
    }

private slots:
    void initTestCase()
    {
        registerStringMetaType();
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(m_dir.filePath("bin/tool"), "#!/bin/sh\n", true));
        QVERIFY(writeFile(m_dir.filePath("docs/note.txt"), "note"));
        // Relative paths must not be read against the current folder, where they exist.
        QDir::setCurrent(m_dir.path());
        // PATH is replaced, not extended: tool is the one program a bare name can find, so the
        // calc row gives the same result on a machine that has a calc.
        qputenv("PATH", m_dir.filePath("bin").toLocal8Bit());
        // The lambda holds this while the setter is static, so cleanupTestCase() must take the
        // presenter out before the object goes.
        RecognizeThread::setBoxPresenter([this](const QString &, const QString &text) {
            std::lock_guard<std::mutex> l(m_boxes.m);
            m_boxes.texts << text;
        });
    }
    void cleanupTestCase() { RecognizeThread::setBoxPresenter(nullptr); }

    void commands_data()
    {
        QTest::addColumn<QByteArray>("file");     // the command file; empty: none
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("launcherAnswer"); // what the desktop answers
        QTest::addColumn<QStringList>("expected"); // launches, then "box:" texts
        // Word and path go in unescaped, so they must hold no quote or backslash, nor a percent
        // sign with a digit that the later arg(type) would take for its marker.
        const auto one = [](const char *word, const char *path, int type) {
            return QStringLiteral(R"({"custom_commands":[{"word":"%1","path":"%2","type":%3}]})")
                .arg(QString::fromUtf8(word), QString::fromUtf8(path))
                .arg(type)
                .toUtf8();
        };
        const QString search = "openUrl:https://www.baidu.com/baidu?wd=";
        const QString weather = "openUrl:https://www.baidu.com/baidu?wd=%E5%8C%97%E4%BA%AC%20%E5%A4%A9%E6%B0%94";
        const QString notFound = "box:@NOT_FOUND@";

        QTest::newRow("folder") << one("打开文档", "@DIR@/docs", 0) << "打开文档。" << true
                                << QStringList{"openFolder:@DIR@/docs"};
        QTest::newRow("folder missing") << one("打开文档", "@DIR@/gone", 0) << "打开文档" << true << QStringList{notFound};
        // docs does exist under the current folder set in initTestCase(), so the message shows
        // that the relative path itself was refused.
        QTest::newRow("folder relative") << one("打开文档", "docs", 0) << "打开文档" << true << QStringList{notFound};
        QTest::newRow("folder is a file") << one("打开文档", "@DIR@/docs/note.txt", 0) << "打开文档" << true
                                          << QStringList{notFound};
        QTest::newRow("folder not opened") << one("打开文档", "@DIR@/docs", 0) << "打开文档" << false
                                           << QStringList{"openFolder:@DIR@/docs",
                                                          "box:Failed to open the folder. Please check the folder "
                                                          "path or access permissions."};
        QTest::newRow("absolute program") << one("打开工具", "@DIR@/bin/tool", 1) << "打开工具" << true
                                          << QStringList{"openFileOrProgram:@DIR@/bin/tool"};
        QTest::newRow("absolute document") << one("打开笔记", "@DIR@/docs/note.txt", 1) << "打开笔记" << true
                                           << QStringList{"openFileOrProgram:@DIR@/docs/note.txt"};
        // A bare name is looked up on the PATH, and the launcher gets the full path found, not the
        // name.
        QTest::newRow("program on the PATH") << one("打开工具", "tool", 1) << "打开工具" << true
                                             << QStringList{"openFileOrProgram:@DIR@/bin/tool"};
        // bin/tool exists below the current folder, but a relative name with a slash is not
        // resolved against it, so no launch is tried.
        QTest::newRow("relative path") << one("打开工具", "bin/tool", 1) << "打开工具" << true
                                       << QStringList{"box:Failed to start bin/tool"};
        QTest::newRow("name not on the PATH") << one("打开笔记", "docs", 1) << "打开笔记" << true
                                              << QStringList{"box:Failed to start docs"};
        QTest::newRow("missing file") << one("打开工具", "@DIR@/bin/gone", 1) << "打开工具" << true
                                      << QStringList{"box:Failed to start @DIR@/bin/gone"};
        QTest::newRow("program did not start") << one("打开工具", "@DIR@/bin/tool", 1) << "打开工具" << false
                                               << QStringList{"openFileOrProgram:@DIR@/bin/tool",
                                                              "box:Failed to start @DIR@/bin/tool"};
        QTest::newRow("web address") << one("看新闻", "https://news.example/a?b=c", 2) << "看新闻" << true
                                     << QStringList{"openUrl:https://news.example/a?b=c"};
        QTest::newRow("bare host") << one("看新闻", "www.example.com", 2) << "看新闻" << true
                                   << QStringList{"openUrl:http://www.example.com"};
        // The word matched, so the refusal ends the command: no launch, no box and no fallback to
        // the web search.
        QTest::newRow("file address refused") << one("看新闻", "file:///etc/passwd", 2) << "看新闻" << true
                                              << QStringList{};
        QTest::newRow("javascript refused") << one("看新闻", "javascript:alert(1)", 2) << "看新闻" << true
                                            << QStringList{};
        QTest::newRow("no match: search, then the intention")
            << one("看新闻", "https://news.example/", 2) << "北京天气？" << true
            << QStringList{search + "%E5%8C%97%E4%BA%AC%E5%A4%A9%E6%B0%94", weather};
        // The symbols +, &, # and % are dropped while both spaces stay: C++ & #5% becomes C, two
        // spaces and 5, which encodes to C%20%205.
        QTest::newRow("no match: symbols never reach the search address")
            << one("看新闻", "https://news.example/", 2) << "C++ & #5%" << true << QStringList{search + "C%20%205", weather};
        QTest::newRow("only punctuation differs") << one("打开文档", "@DIR@/docs", 0) << "「打开，文档」！" << true
                                                  << QStringList{"openFolder:@DIR@/docs"};
        QTest::newRow("letter case differs") << one("Open Docs", "@DIR@/docs", 0) << "open docs" << true
                                             << QStringList{search + "open%20docs", weather};
        // Nothing is left of an all-punctuation sentence, so the search address ends right after
        // wd=.
        QTest::newRow("empty word never runs")
            << QByteArray(R"({"custom_commands":[{"word":"","path":"@DIR@/bin/tool","type":1}]})") << "？！" << true
            << QStringList{search, weather};
        QTest::newRow("built-in Baidu: a bare host") << QByteArray() << "打开百度。" << true
                                                     << QStringList{"openUrl:http://www.baidu.com"};
        QTest::newRow("built-in My Computer") << QByteArray() << "打开我的电脑" << true << QStringList{"openFolder:/"};
        QTest::newRow("built-in snipping tool") << QByteArray() << "打开截图工具" << true
                                                << QStringList{"startDetached:gnome-screenshot --interactive"};
        QTest::newRow("built-in calculator, none installed") << QByteArray() << "打开计算器" << true
                                                             << QStringList{"box:Failed to start calc"};
        // A file that exists but cannot be parsed does not bring the built-ins back: 打开百度, which
        // opens a site when there is no file, is searched like any other sentence.
        QTest::newRow("syntax error: no built-ins") << QByteArray("{") << "打开百度" << true
                                                    << QStringList{search + "%E6%89%93%E5%BC%80%E7%99%BE%E5%BA%A6", weather};
    }
    void commands()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, sentence);
        QFETCH(bool, launcherAnswer);
        QFETCH(QStringList, expected);

        // Removes the previous row's file, so a row with no file of its own really runs without
        // one.
        QFile::remove(commandFilePath());
        if (!file.isEmpty())
            QVERIFY(writeFile(commandFilePath(), expand(QString::fromUtf8(file)).toUtf8()));

        for (bool usb : {true, false}) {
            // A fresh recorder per link keeps the USB launches out of the BLE log; the boxes are
            // shared, so leftovers are thrown away before the search.
            ScopedRecordingLauncher launches;
            launches.setResult(launcherAnswer);
            m_boxes.take();
            if (usb)
                voiceSearch<UsbRecognizeThread>(sentence.toStdString(), 9);
            else
                voiceSearch<BleRecognizeThread>(sentence.toStdString(), 5);
            if (QTest::currentTestFailed())
                return;
            QStringList log;
            for (const RecordingLauncher::Call &call : launches.calls()) {
                // Addresses are compared in encoded form, so a row can tell %20 from a plain
                // space.
                const QString target = call.kind == "openUrl" ? QString::fromLatin1(call.url.toEncoded()) : call.target;
                log << QStringList{call.kind + ":" + target, call.args.join(' ')}.join(' ').trimmed();
            }
            // Boxes follow all launches whatever the real order was, so the rows cannot tell which
            // came first.
            for (const QString &box : m_boxes.take())
                log << "box:" + box;
            QStringList want;
            for (const QString &line : expected)
                want << expand(line).replace("@NOT_FOUND@", usb ? "The specified folder was not found"
                                                                : "The specified folder was not found.");
            QCOMPARE(log, want);
        }
    }
};

QTEST_MAIN(TestVoiceCommands)
#include "test_voice_commands.moc"
