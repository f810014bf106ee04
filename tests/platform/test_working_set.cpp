// Giving back loaded code's pages: which mappings count as clean copies of their files, and that
// the process keeps running correctly (relocated tables, unwinding, library code) after its
// code pages were released.
#include "platform/working_set.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <stdexcept>

namespace {

QByteArray mapping(const char *header, qint64 anonymousKb = 0, qint64 swapKb = 0)
{
    return QByteArray(header) + "\nSize:                128 kB\nRss:                  64 kB\nAnonymous:    " +
           QByteArray::number(anonymousKb) + " kB\nSwap:         " + QByteArray::number(swapKb) +
           " kB\nSwapPss:              0 kB\nVmFlags: rd ex mr mw me\n";
}

// Resident kB of this process's code mappings of the library whose path holds `name`.
qint64 residentCodeKb(const char *name)
{
    QFile smaps("/proc/self/smaps");
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    qint64 kb = 0;
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QByteArray first = line.left(line.indexOf(' '));
        if (first.contains('-') && !first.endsWith(':'))
            inside = line.contains(name) && line.contains(" r-xp ");
        else if (inside && line.startsWith("Rss:"))
            kb += line.mid(4).simplified().split(' ').value(0).toLongLong();
    }
    return kb;
}

// A table of function pointers: in a position-independent program the loader fills it in at
// start (a relocated, then read-only page).
int twice(int x) { return 2 * x; }
int thrice(int x) { return 3 * x; }
int (*const volatile g_table[])(int) = {twice, thrice};

[[gnu::noinline]] int throwAndCatch(int value)
{
    try {
        throw std::runtime_error(std::to_string(value));
    } catch (const std::runtime_error &e) {
        return std::stoi(e.what());
    }
}

} // namespace

class TestWorkingSet : public QObject {
    Q_OBJECT

private slots:
    void cleanRangesAreUnchangedPrivateFileMappings_data()
    {
        QTest::addColumn<QByteArray>("smaps");
        QTest::addColumn<bool>("clean");
        QTest::newRow("library code") << mapping("7f0000000000-7f0000020000 r-xp 00001000 08:01 1234   /usr/lib/libx.so.1") << true;
        QTest::newRow("read-only data") << mapping("7f0000000000-7f0000020000 r--p 00000000 08:01 1234   /usr/lib/libx.so.1") << true;
        QTest::newRow("path with a space") << mapping("7f0000000000-7f0000020000 r--p 00000000 08:01 1234   /opt/my app/libx.so") << true;
        QTest::newRow("relocated (private pages)") << mapping("7f0000000000-7f0000020000 r--p 00020000 08:01 1234   /usr/lib/libx.so.1", 8) << false;
        QTest::newRow("private pages swapped") << mapping("7f0000000000-7f0000020000 r--p 00020000 08:01 1234   /usr/lib/libx.so.1", 0, 4) << false;
        QTest::newRow("writable") << mapping("7f0000000000-7f0000020000 rw-p 00020000 08:01 1234   /usr/lib/libx.so.1") << false;
        QTest::newRow("shared") << mapping("7f0000000000-7f0000020000 r--s 00000000 00:05 99   /dev/shm/x") << false;
        QTest::newRow("anonymous") << mapping("7f0000000000-7f0000020000 r--p 00000000 00:00 0") << false;
        QTest::newRow("heap") << mapping("55d000000000-55d000100000 rw-p 00000000 00:00 0   [heap]") << false;
        QTest::newRow("vdso") << mapping("7ffc00000000-7ffc00002000 r-xp 00000000 00:00 0   [vdso]") << false;
        QTest::newRow("deleted file") << mapping("7f0000000000-7f0000020000 r-xp 00000000 08:01 1234   /tmp/x.so (deleted)") << false;
        QTest::newRow("no Anonymous field") << QByteArray("7f0000000000-7f0000020000 r-xp 00000000 08:01 1234 /usr/lib/libx.so\nSwap: 0 kB\n") << false;
        QTest::newRow("no Swap field") << QByteArray("7f0000000000-7f0000020000 r-xp 00000000 08:01 1234 /usr/lib/libx.so\nAnonymous: 0 kB\n") << false;
        QTest::newRow("unreadable Anonymous") << QByteArray("7f0000000000-7f0000020000 r-xp 00000000 08:01 1234 /usr/lib/libx.so\nAnonymous: lots kB\nSwap: 0 kB\n") << false;
        QTest::newRow("reversed bounds") << mapping("7f0000020000-7f0000000000 r-xp 00000000 08:01 1234   /usr/lib/libx.so.1") << false;
        QTest::newRow("truncated header") << mapping("7f0000000000-7f0000020000 r-xp") << false;
    }
    void cleanRangesAreUnchangedPrivateFileMappings()
    {
        QFETCH(QByteArray, smaps);
        QFETCH(bool, clean);
        const std::vector<AddressRange> ranges = cleanFileRanges(smaps);
        QCOMPARE(ranges.size(), size_t(clean ? 1 : 0));
        if (clean) {
            QCOMPARE(ranges.front().begin, quintptr(0x7f0000000000));
            QCOMPARE(ranges.front().end, quintptr(0x7f0000020000));
        }
    }

    // A mapping's fields never count for its neighbour: a changed mapping between two clean ones,
    // and a malformed header whose fields must not complete the mapping before it.
    void fieldsBelongToTheirOwnMapping()
    {
        const QByteArray smaps = mapping("7f0000000000-7f0000001000 r-xp 00000000 08:01 1 /usr/lib/a.so") +
                                 mapping("7f0000001000-7f0000002000 r--p 00001000 08:01 1 /usr/lib/a.so", 4) +
                                 mapping("7f0000002000-7f0000003000 r--p 00002000 08:01 1 /usr/lib/a.so") +
                                 "7f0000003000-7f0000004000 r-xp 00000000 08:01 2 /usr/lib/b.so\n"
                                 "7f0000004000-zz r-xp 00000000 08:01 2 /usr/lib/b.so\nAnonymous: 0 kB\nSwap: 0 kB\n";
        const std::vector<AddressRange> ranges = cleanFileRanges(smaps);
        QCOMPARE(ranges.size(), size_t(2));
        QCOMPARE(ranges.at(0).begin, quintptr(0x7f0000000000));
        QCOMPARE(ranges.at(1).begin, quintptr(0x7f0000002000));
    }

    // The real thing on this process: library code is given back, and everything the loader
    // wrote (relocated tables, virtual tables) and the read-only data unwinding needs still
    // work afterwards.
    void releasedProcessKeepsWorking()
    {
        QBuffer warm;
        warm.setData(QByteArray(4096, 'x'));
        QVERIFY(warm.open(QIODevice::ReadOnly));
        QCOMPARE(warm.readAll().size(), 4096);
        QCOMPARE(throwAndCatch(41), 41);
        const qint64 before = residentCodeKb("libQt5Core");
        QVERIFY(before > 0);

        const qint64 released = releaseLoadedCodePages();
        const qint64 after = residentCodeKb("libQt5Core");
        QVERIFY2(released > 0, "nothing was released");
        QVERIFY2(after < before, qPrintable(QString("libQt5Core code: %1 kB before, %2 kB after").arg(before).arg(after)));

        // The loader's work survived: function pointer tables, virtual calls into Qt, exceptions.
        QCOMPARE(g_table[0](21), 42);
        QCOMPARE(g_table[1](14), 42);
        QBuffer buffer;
        QIODevice *device = &buffer;
        QVERIFY(device->open(QIODevice::ReadWrite));
        QCOMPARE(device->write("released"), qint64(8));
        QVERIFY(device->seek(0));
        QCOMPARE(device->readAll(), QByteArray("released"));
        QCOMPARE(throwAndCatch(42), 42);
        QVERIFY(QRegularExpression("^re(l|x)eased$").match(QString::fromLatin1(buffer.data())).hasMatch());

        // A second release right after gives back only what was used since.
        QVERIFY(releaseLoadedCodePages() >= 0);
        QCOMPARE(throwAndCatch(7), 7);
    }
};

QTEST_GUILESS_MAIN(TestWorkingSet)
#include "test_working_set.moc"
