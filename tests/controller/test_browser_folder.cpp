// The embedded browser's folder is the user's: the real program, installed in a read-only
// folder and run by two users in turn with a linked stand-in mouse, loads the stand-in
// front-end; each user gets a private folder of their own under their cache folder, the
// program's folder gets nothing and the engine reports no folder it cannot create.
#include "program_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

class TestBrowserFolder : public QObject {
    Q_OBJECT

    QString built() const { return qEnvironmentVariable("VELOR_BINARY_DIR") + "/app"; }

private slots:
    void twoUsersTwoFoldersAndAReadOnlyProgramFolder()
    {
        const QString root = qEnvironmentVariable("VELOR_TEST_ROOT");
        QVERIFY(!root.isEmpty());
        // The program as installed for everyone: a folder nobody may write to.
        const QString installed = root + "/installed";
        QVERIFY(QDir().mkpath(installed));
        QVERIFY(QFile::copy(built() + "/VelorPomrel", installed + "/VelorPomrel"));
        QVERIFY(QFile::copy(built() + "/log4qt.conf", installed + "/log4qt.conf"));
        QVERIFY(QFile::setPermissions(installed, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                     | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        struct Cleanup {
            QString folder;
            ~Cleanup() { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
        } cleanup{installed};

        ProgramRun run(true);
        QVERIFY2(run.isReady(), qPrintable(run.error()));
        QStringList folders;
        for (const char *user : {"anna", "ben"}) {
            const QString home = root + "/users/" + user;
            const QProcessEnvironment env = run.userEnvironment(home);
            // Last run's leftovers: cleaned, except the pages' local storage.
            const QString folder = home + "/.cache/trelvin2022/cefCache";
            QVERIFY(QDir().mkpath(folder + "/Local Storage"));
            QVERIFY(QDir().mkpath(folder + "/Cache/old"));
            QFile kept(folder + "/Local Storage/kept");
            QVERIFY(kept.open(QIODevice::WriteOnly));
            kept.close();

            QVERIFY(run.start(installed + "/VelorPomrel", env));
            QVERIFY(run.linkMouse(false));
            // The mouse is linked and the network up: the AI window opens and loads the page.
            QVERIFY2(run.waitForLog("OnCefViewLoadEnd, httpStatusCode= 200", 1, 60000), run.log().right(3000).constData());
            QVERIFY(run.stop());

            const QFileInfo info(folder);
            QVERIFY(info.isDir());
            QCOMPARE(int(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                               | QFile::WriteOther | QFile::ExeOther)),
                     0);
            QVERIFY(QFile::exists(kept.fileName()));
            QVERIFY(!QFile::exists(folder + "/Cache/old"));
            // The engine keeps its state there.
            QVERIFY(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 1);
            folders << info.canonicalFilePath();

            const QByteArray output = run.output();
            QVERIFY2(!output.contains("Unable to create") && !output.contains("Cannot create"),
                     output.right(3000).constData());
        }
        QCOMPARE(folders.size(), 2);
        QVERIFY(folders.at(0) != folders.at(1));
        QStringList inInstalled = QDir(installed).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
        inInstalled.sort();
        QCOMPARE(inInstalled, QStringList({"VelorPomrel", "log4qt.conf"}));
    }
};

QTEST_GUILESS_MAIN(TestBrowserFolder)
#include "test_browser_folder.moc"
