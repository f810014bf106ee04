// The bounded whole-file read shared by the voice command file and the NLU client's PEM files:
// the bound is exact, a larger file costs at most one buffer beyond it, a read error is told apart.
#include "nlu/bounded_read.h"

#include <QDir>
#include <QTemporaryFile>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

class TestBoundedRead : public QObject {
    Q_OBJECT
private slots:
    void sizes_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << qint64(0) << qint64(10) << int(BoundedRead::Whole);
        QTest::newRow("below the bound") << qint64(9) << qint64(10) << int(BoundedRead::Whole);
        QTest::newRow("exactly the bound") << qint64(10) << qint64(10) << int(BoundedRead::Whole);
        QTest::newRow("one byte over") << qint64(11) << qint64(10) << int(BoundedRead::TooLarge);
        QTest::newRow("bound zero, one byte") << qint64(1) << qint64(0) << int(BoundedRead::TooLarge);
        QTest::newRow("many buffers, exactly the bound") << qint64(100000) << qint64(100000) << int(BoundedRead::Whole);
        QTest::newRow("many buffers, one over") << qint64(100001) << qint64(100000) << int(BoundedRead::TooLarge);
    }
    void sizes()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, bound);
        QFETCH(int, expected);
        QByteArray content(int(size), '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = char('a' + i % 26);
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(content), size);
        QVERIFY(file.flush());
        const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        std::string text = "left from before";
        const BoundedRead got = readAtMost(fd, bound, text);
        ::close(fd);
        QCOMPARE(int(got), expected);
        QCOMPARE(QByteArray::fromStdString(text), got == BoundedRead::Whole ? content : QByteArray());
    }

    // A descriptor that cannot be read (a folder) is an error, not an empty file.
    void readError()
    {
        const int fd = ::open(QFile::encodeName(QDir::tempPath()).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
        QVERIFY(fd >= 0);
        std::string text = "left from before";
        const BoundedRead got = readAtMost(fd, 10, text);
        ::close(fd);
        QCOMPARE(int(got), int(BoundedRead::Failed));
        QVERIFY(text.empty());
    }
};

QTEST_GUILESS_MAIN(TestBoundedRead)
#include "test_bounded_read.moc"
