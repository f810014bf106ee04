// The start-up cleaning of the cache folder: all but the pages' local storage goes, and a link goes without its target.
#include "core/cache_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A tree is a list of entries relative to the root: "a/b/" a folder, "a/f" a file,
// "l -> target" a symbolic link to a path relative to the root.
class TestCacheDir : public QObject {
    Q_OBJECT

    static void make(const QString &root, const QStringList &entries)
    {
        for (const QString &e : entries) {
            if (e.contains(" -> ")) {
                const QString link = root + '/' + e.section(" -> ", 0, 0);
                // Neither a link nor a file creates its parent folders.
                QDir().mkpath(QFileInfo(link).path());
                // The link stores the absolute path under the root, and the target need not exist,
                // which is how the dangling link is made. A failed QVERIFY leaves only this
                // helper; the calling test carries on but is marked as failed.
                QVERIFY(QFile::link(root + '/' + e.section(" -> ", 1), link));
            } else if (e.endsWith('/')) {
                QVERIFY(QDir().mkpath(root + '/' + e));
            } else {
                QDir().mkpath(QFileInfo(root + '/' + e).path());
                QFile f(root + '/' + e);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("x");
            }
        }
    }

    static QStringList listing(const QString &root)
    {
        QStringList out;
        // QDir::System is needed to list broken links on Unix; without it a dangling link left
        // behind would go unnoticed. Links are not followed, so a target's content is not listed a
        // second time under the link.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo fi = it.fileInfo();
            QString rel = QDir(root).relativeFilePath(fi.filePath());
            // Links are tested first because isDir() looks through a link and would report one to
            // a folder as a folder.
            if (fi.isSymLink())
                rel += " (link)";
            else if (fi.isDir())
                rel += '/';
            out << rel;
        }
        // The iterator gives no fixed order. The expected lists must therefore be written in
        // sorted order, where capitals come before small letters: "app/VelorPomrel" before
        // "app/cefCache/".
        out.sort();
        return out;
    }

private slots:
    void clean_data()
    {
        QTest::addColumn<QStringList>("tree"); // under root; the cache is "app/cefCache"
        QTest::addColumn<QStringList>("remaining"); // everything under root afterwards

        // A neighbour of the cache folder that has to survive in every row.
        const QStringList app{"app/VelorPomrel"};
        // "Default" stays only because it holds a "Local Storage"; its GPUCache and the empty
        // folder go.
        QTest::newRow("local storage at the top and deeper")
            << (app + QStringList{"app/cefCache/Cache/data_0", "app/cefCache/Cookies",
                                  "app/cefCache/Local Storage/leveldb/000003.log",
                                  "app/cefCache/Default/Local Storage/x.ldb", "app/cefCache/Default/GPUCache/i",
                                  "app/cefCache/empty/"})
            << QStringList{"app/", "app/VelorPomrel", "app/cefCache/", "app/cefCache/Default/",
                           "app/cefCache/Default/Local Storage/", "app/cefCache/Default/Local Storage/x.ldb",
                           "app/cefCache/Local Storage/", "app/cefCache/Local Storage/leveldb/",
                           "app/cefCache/Local Storage/leveldb/000003.log"};
        // With nothing to preserve, the cache folder itself is removed too, not just emptied.
        QTest::newRow("no local storage: the cache goes, the program folder stays")
            << (app + QStringList{"app/cefCache/Cache/data_0", "app/cefCache/a/b/c/d"})
            << QStringList{"app/", "app/VelorPomrel"};
        // Inside "Local Storage" a hidden file is kept like any other.
        QTest::newRow("hidden entries are cleaned too")
            << (app + QStringList{"app/cefCache/.hidden", "app/cefCache/.dir/.f", "app/cefCache/Local Storage/.keep"})
            << QStringList{"app/", "app/VelorPomrel", "app/cefCache/", "app/cefCache/Local Storage/",
                           "app/cefCache/Local Storage/.keep"};
        QTest::newRow("another letter case is not preserved")
            << (app + QStringList{"app/cefCache/local storage/f", "app/cefCache/LOCAL STORAGE/g"})
            << QStringList{"app/", "app/VelorPomrel"};
        // The target holds a "Local Storage" of its own. It must neither save the link nor keep
        // the cache folder, which goes because nothing real is preserved in it.
        QTest::newRow("a link to a folder outside is removed, its target kept")
            << (app + QStringList{"outside/precious", "outside/Local Storage/keep", "app/cefCache/out -> outside",
                                  "app/cefCache/file -> outside/precious", "app/cefCache/dangling -> nowhere"})
            << QStringList{"app/", "app/VelorPomrel", "outside/", "outside/Local Storage/",
                           "outside/Local Storage/keep", "outside/precious"};
        // Listing the folder without first checking whether it is a link would walk into "outside"
        // and delete the file there.
        QTest::newRow("the cache folder itself a link: the link goes, nothing outside")
            << (app + QStringList{"outside/precious", "app/cefCache -> outside"})
            << QStringList{"app/", "app/VelorPomrel", "outside/", "outside/precious"};
        // The call must not create the folder it was asked to clean.
        QTest::newRow("missing folder")
            << app << QStringList{"app/", "app/VelorPomrel"};
    }
    void clean()
    {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, remaining);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        // Every row builds its tree in a new temporary folder, so rows cannot affect each other.
        make(tmp.path(), tree);
        clearCacheDir(tmp.path() + "/app/cefCache");
        // Lists the whole root rather than the cache alone, so that a deletion outside the cache
        // shows up as well.
        QCOMPARE(listing(tmp.path()), remaining);
    }
};

QTEST_GUILESS_MAIN(TestCacheDir)
#include "test_cache_dir.moc"
