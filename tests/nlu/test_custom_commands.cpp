// The custom voice commands: what a command file's text loads, the built-in table without a file, and that every load reads the file anew.
#include "nlu/custom_command.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// QTest::ignoreMessage matches the whole text and fails a test whose announced message never
// comes, so this line must equal the loader's message letter for letter. Two tests announce it.
const char kNoFileLine[] = "custom commands: the command file cannot be opened; the built-in commands apply";
// "key=type:path" for a command found under key, "key=-" for none.
QString lookup(const CustomCommandManager &table, const QString &key)
{
    const auto command = table.find(key.toStdString());
    if (!command)
        return key + "=-";
    // The markers are filled one call after another, so a key holding text such as %2 would itself
    // be replaced; keep such text out of the rows. Type 2 with path "second" under "a" gives
    // "a=2:second".
    return QStringLiteral("%1=%2:%3").arg(key).arg(command->type()).arg(QString::fromStdString(command->path()));
}

// Whatever sits at the command file's path goes when the test ends.
struct RemovedAtEnd {
    QString path;
    ~RemovedAtEnd()
    {
        // QFile::remove does not delete a folder, so rmdir takes over for the directory case, and
        // only while that folder is empty. For a link, the link goes and its target stays.
        if (!QFile::remove(path))
            QDir().rmdir(path);
    }
};

// The loader on a thread of its own; should it block opening a FIFO, a writer that comes and
// goes sets it free, so a failed check never leaves the test hanging.
struct LoaderThread {
    QString fifo;
    std::thread thread;
    ~LoaderThread()
    {
        if (!thread.joinable())
            return;
        // On Linux, opening a FIFO for both reading and writing does not wait for a partner and
        // counts as a writer, which wakes a reader stuck in open. Closing it again lets that
        // reader see the end of the file. A directory refuses this mode, hence the check of fd.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        // A std::thread destroyed while joinable ends the program, and the thread writes to locals
        // of the test, so it has to finish here, on every way out.
        thread.join();
    }
};

// Creates the folder if needed and replaces the file's whole content. The QFile closes on return,
// so the bytes are written out before a loader opens the path.
bool writeCommandFile(const QByteArray &text)
{
    QDir().mkpath(QFileInfo(commandFilePath()).path());
    QFile file(commandFilePath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}
} // namespace

// The fromJson and addAndFind tests work in memory. The others share the one file at
// commandFilePath(), which they overwrite and delete, so they must not run at the same time or on
// a path whose file matters. Each sets up the state it needs first, so their order does not
// matter.
class TestCustomCommands : public QObject {
    Q_OBJECT
private slots:
    // Each expected row is the exact string lookup must return, and the part before its first "="
    // is also the key to look up.
    void fromJson_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("three types") << QByteArray(R"({"custom_commands":[
            {"word":"打开下载","path":"/home/u/Downloads","type":0},
            {"word":"打开终端","path":"xterm","type":1},
            {"word":"打开新闻","path":"https://news.example/","type":2}]})")
            << QStringList{"打开下载=0:/home/u/Downloads", "打开终端=1:xterm", "打开新闻=2:https://news.example/"};
        QTest::newRow("duplicate word: the later wins") << QByteArray(R"({"custom_commands":[
            {"word":"a","path":"first","type":1},{"word":"a","path":"second","type":2}]})")
            << QStringList{"a=2:second"};
        QTest::newRow("missing type is a folder") << QByteArray(R"({"custom_commands":[{"word":"a","path":"/x"}]})")
                                                  << QStringList{"a=0:/x"};
        QTest::newRow("type 3 dropped, the rest loads") << QByteArray(R"({"custom_commands":[
            {"word":"a","path":"/x","type":3},{"word":"b","path":"/y","type":1},{"word":"c","path":"/z","type":-1}]})")
            << QStringList{"a=-", "b=1:/y", "c=-"};
        // 1.5 is neither rounded nor cut to 1: it falls back to 0 as a missing type does, while a
        // number out of range, as in the next row, drops the entry.
        QTest::newRow("fractional type is a folder") << QByteArray(R"({"custom_commands":[{"word":"a","path":"/x","type":1.5}]})")
                                                     << QStringList{"a=0:/x"};
        QTest::newRow("huge type dropped") << QByteArray(R"({"custom_commands":[{"word":"a","path":"/x","type":1e300}]})")
                                           << QStringList{"a=-"};
        // A type of the wrong JSON kind is not converted: "2" does not become 2 and true does not
        // become 1; both fall back to 0.
        QTest::newRow("strings where numbers belong") << QByteArray(R"({"custom_commands":[
            {"word":"a","path":"/x","type":"2"},{"word":"b","path":"/y","type":true}]})")
            << QStringList{"a=0:/x", "b=0:/y"};
        // Unlike a wrong type, a wrong word or path costs the whole entry; the key "1" shows that
        // the number was not turned into text.
        QTest::newRow("numbers where strings belong") << QByteArray(R"({"custom_commands":[
            {"word":1,"path":"/x","type":1},{"word":"b","path":2,"type":1}]})")
            << QStringList{"1=-", "b=-"};
        QTest::newRow("empty word or path skipped") << QByteArray(R"({"custom_commands":[
            {"word":"","path":"/x","type":0},{"word":"b","path":"","type":1},{"path":"/z","type":0}]})")
            << QStringList{"=-", "b=-"};
        QTest::newRow("entries that are not objects") << QByteArray(R"({"custom_commands":[1,"x",null,[],
            {"word":"a","path":"/x","type":2}]})") << QStringList{"a=2:/x"};
        // The first entry is complete before the text breaks off, yet it is not kept: parsing is
        // all or nothing.
        QTest::newRow("syntax error: nothing, not even built-ins")
            << QByteArray(R"({"custom_commands":[{"word":"a","path":"/x","type":1},)")
            << QStringList{"a=-", "打开计算器=-"};
        QTest::newRow("not an object") << QByteArray(R"([{"word":"a","path":"/x","type":1}])") << QStringList{"a=-"};
        QTest::newRow("no array") << QByteArray(R"({"custom_commands":{"word":"a","path":"/x"}})") << QStringList{"a=-"};
        QTest::newRow("empty text") << QByteArray() << QStringList{"打开百度=-"};
        QTest::newRow("case and bytes are exact") << QByteArray(R"({"custom_commands":[{"word":"Open Mail","path":"/m","type":0}]})")
                                                  << QStringList{"Open Mail=0:/m", "open mail=-", "Open Mail =-"};
    }
    void fromJson()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, expected);
        const auto table = CustomCommandManager::fromJson(text.toStdString());
        // Even text that cannot be parsed must give a table, an empty one, so the lookups below
        // may dereference it.
        QVERIFY(table);
        for (const QString &row : expected)
            QCOMPARE(lookup(*table, row.section('=', 0, 0)), row);
    }

    void builtInTableWithoutAFile()
    {
        QFile::remove(commandFilePath());
        QTest::ignoreMessage(QtDebugMsg, kNoFileLine);
        const auto table = GetCustomCommandManager();
        const QStringList expected = {"打开百度=2:www.baidu.com", "打开我的电脑=1:...", "打开控制面板=1:control",
                                      "打开计算器=1:calc",        "打开画图=1:mspaint", "打开画图板=1:mspaint",
                                      "打开画图工具=1:mspaint",   "打开截图工具=1:SnippingTool",
                                      "打开记事本=1:notepad",     "=-"};
        for (const QString &row : expected)
            QCOMPARE(lookup(*table, row.section('=', 0, 0)), row);
        // A command found under one phrase can carry another as its word: the key here ends in one
        // more character than word() does.
        QCOMPARE(table->find("打开画图板")->word(), std::string("打开画图"));
    }

    void everyLoadReadsTheFileAnew()
    {
        QVERIFY(writeCommandFile(R"({"custom_commands":[{"word":"a","path":"/one","type":0}]})"));
        QCOMPARE(lookup(*GetCustomCommandManager(), "a"), QString("a=0:/one"));
        // A file replaces the built-in table instead of adding to it.
        QCOMPARE(lookup(*GetCustomCommandManager(), "打开计算器"), QString("打开计算器=-"));
        QVERIFY(writeCommandFile(R"({"custom_commands":[{"word":"a","path":"/two","type":0}]})"));
        QCOMPARE(lookup(*GetCustomCommandManager(), "a"), QString("a=0:/two"));
        QVERIFY(writeCommandFile("{broken"));
        QCOMPARE(lookup(*GetCustomCommandManager(), "a"), QString("a=-"));
        QFile::remove(commandFilePath());
        QCOMPARE(lookup(*GetCustomCommandManager(), "打开计算器"), QString("打开计算器=1:calc"));
    }

    void oversizedFileLoadsNothing()
    {
        // The text is valid JSON and the command stands before the padding, so only the size can
        // explain why "a" is not found.
        QByteArray text = R"({"custom_commands":[{"word":"a","path":"/x","type":0}],"pad":")";
        text += QByteArray(5 * 1024 * 1024, 'x') + "\"}";
        QVERIFY(writeCommandFile(text));
        QCOMPARE(lookup(*GetCustomCommandManager(), "a"), QString("a=-"));
        QFile::remove(commandFilePath());
    }

    // Only a regular file is read; anything else at the path counts as no file, without
    // blocking the caller.
    void nonRegularFileAtThePath_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("directory") << "directory";
        QTest::newRow("link to an endless device") << "device";
    }
    void nonRegularFileAtThePath()
    {
        QFETCH(QString, kind);
        const QString path = commandFilePath();
        QFile::remove(path);
        QDir().mkpath(QFileInfo(path).path());
        // Declared before the loader, so it is destroyed after it: the loader's destructor may
        // still need the FIFO at this path.
        RemovedAtEnd removed{path};
        if (kind == "fifo")
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else if (kind == "directory")
            QVERIFY(QDir().mkdir(path));
        else
            QVERIFY(QFile::link("/dev/zero", path));

        // Two messages are due: the refusal of what sits at the path, then the same line as for an
        // absent file, since the built-in table is used.
        QTest::ignoreMessage(QtWarningMsg, "custom commands: the command file is not a regular file; it is not read");
        QTest::ignoreMessage(QtDebugMsg, kNoFileLine);
        // The thread captures these locals by reference, so they stand before the loader and
        // outlive its join.
        std::shared_ptr<CustomCommandManager> table;
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        LoaderThread loader{path, std::thread([&] {
                                table = GetCustomCommandManager();
                                // Set only after table is assigned; waiting on the future
                                // therefore makes it valid to read table from the test's thread.
                                done.set_value();
                            })};
        // On a timeout this returns from the test, and the loader's destructor then frees the
        // blocked thread.
        QVERIFY2(finished.wait_for(std::chrono::seconds(30)) == std::future_status::ready,
                 "the loader blocked on what sits at the path");
        QCOMPARE(lookup(*table, "打开计算器"), QString("打开计算器=1:calc"));
    }

    void addAndFind()
    {
        CustomCommandManager table;
        // A null command must be ignored without a crash and must not disturb the later adds.
        table.add(nullptr);
        table.add(std::make_shared<CustomCommand>(1, "w", "first"));
        table.add(std::make_shared<CustomCommand>(2, "w", "second"));
        QCOMPARE(lookup(table, "w"), QString("w=2:second"));
    }
};

QTEST_MAIN(TestCustomCommands)
#include "test_custom_commands.moc"
