// The temporary folder is private to the user: made 0700, our own wide folder closed, a
// folder or link that someone else put in its place refused, and a TMPDIR that names no
// folder replaced by the cache folder (never a folder at the filesystem root).
#include "core/temp_folder.h"
#include "message_log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// TempLocation follows TMPDIR, so the result changes with it: TMPDIR=/t and user id 1000 give
// /t/trevanta-1000. The folder handed out lies one level deeper, in trevanta_tmp.
QString userFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/trevanta-")
           + QString::number(getuid());
}

// Uses lstat, so a link reports its own mode and not its target's. A path that cannot be read
// gives 0, which never equals the expected 0700.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}
} // namespace

// Puts something in the way, in TMPDIR or at the user folder's path, then calls
// privateTempFolder() and checks the returned path, the modes on disk and, for a bad TMPDIR, the
// log.
class TestTempFolder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { MessageLog::install(); }

    void aTmpdirThatIsNoFolder_data()
    {
        QTest::addColumn<QString>("tmpdir"); // under the test's own temporary folder
        QTest::newRow("missing") << "/missing";
        QTest::newRow("a file") << "/a-file";
        QTest::newRow("relative") << "relative";
    }
    void aTmpdirThatIsNoFolder()
    {
        QFETCH(QString, tmpdir);
        const QByteArray own = qgetenv("TMPDIR");
        const QString root = QStringLiteral("/trevanta-") + QString::number(getuid());
        // An empty temporary path would put the folder at /trevanta-<uid>. One may already be
        // there, so the test compares before and after instead of demanding absence.
        const bool rootHadOne = QFileInfo::exists(root);
        QString value = tmpdir.startsWith('/') ? QString::fromLocal8Bit(own) + tmpdir : tmpdir;
        if (tmpdir == "/a-file") {
            QFile f(value);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        qputenv("TMPDIR", value.toLocal8Bit());
        // Drops lines logged earlier, so the count of one below covers this call alone.
        MessageLog::take();
        const QString folder = privateTempFolder();
        // Restored before the first check, because a failed check returns at once and init() finds
        // the user folder through TMPDIR.
        qputenv("TMPDIR", own);
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        QCOMPARE(folder, cache + "/trelvin2022/trevanta-" + QString::number(getuid()) + "/trevanta_tmp");
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(cache + "/trelvin2022"), mode_t(0700));
        QCOMPARE(QFileInfo::exists(root), rootHadOne);
        const QStringList log = MessageLog::take();
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains("is not a folder; using " + cache + "/trelvin2022"), qPrintable(log.first()));
    }

    void init()
    {
        // Removes a file or a link itself. This has to come first: removeRecursively() on a link
        // to a folder would empty the target.
        QFile::remove(userFolder());
        QDir(userFolder()).removeRecursively();
    }

    void privateFolder_data()
    {
        QTest::addColumn<QString>("before"); // what is in the user folder's place
        QTest::addColumn<bool>("usable");
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("our folder, open to all") << "wide" << true;
        QTest::newRow("our folder with a wide inner folder") << "wide inner" << true;
        QTest::newRow("a link to another folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("another user's folder") << "foreign" << false;
    }
    void privateFolder()
    {
        QFETCH(QString, before);
        QFETCH(bool, usable);
        const QString user = userFolder();
        const QByteArray native = QFile::encodeName(user);
        QTemporaryDir elsewhere;
        if (before == "wide" || before == "wide inner" || before == "foreign") {
            QVERIFY(QDir().mkpath(user + (before == "wide inner" ? "/trevanta_tmp" : "")));
            // An explicit chmod, since the umask limits the mode mkpath gives.
            QVERIFY(chmod(native.constData(), 0777) == 0);
            if (before == "wide inner")
                QVERIFY(chmod(QFile::encodeName(user + "/trevanta_tmp").constData(), 0755) == 0);
        }
        if (before == "foreign") {
            if (getuid() != 0)
                QSKIP("only root can give a folder to another user");
            QVERIFY(chown(native.constData(), 65534, 65534) == 0);
        }
        // The target belongs to the same user, so the refusal must come from the link and not from
        // ownership.
        if (before == "link")
            QVERIFY(QFile::link(elsewhere.path(), user));
        if (before == "file") {
            QFile f(user);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }

        const QString folder = privateTempFolder();
        if (!usable) {
            QCOMPARE(folder, QString());
            // An empty result is not enough: nothing may have been created through the link
            // either.
            QVERIFY(!QFileInfo::exists(elsewhere.path() + "/trevanta_tmp"));
            return;
        }
        QCOMPARE(folder, user + "/trevanta_tmp");
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(modeOf(user), mode_t(0700));
        QCOMPARE(modeOf(folder), mode_t(0700));
        // The second call must accept the folder the first one made.
        QCOMPARE(privateTempFolder(), folder); // and again, as it is
    }
};

QTEST_GUILESS_MAIN(TestTempFolder)
#include "test_temp_folder.moc"
