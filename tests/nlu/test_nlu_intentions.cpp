// The NLU byte layer on its own: intention lists parsed into the record (repeats, empty
// and malformed items, items that run past the list), and chunks the builders refuse.
#include "nlu/nlu_chunks.h"

#include "message_log.h"

#include <QTest>

namespace {
// Lays out one list item as the parser reads it: a tag byte, the value's length in two bytes with
// the high one first, then the value. item(3, "one") gives 03 00 03 6f 6e 65.
QByteArray item(int tag, const QByteArray &value)
{
    QByteArray out;
    out.append(char(tag)).append(char(value.size() >> 8)).append(char(value.size() & 0xFF));
    return out + value;
}

// "key=value;..." of the slots, in order.
QString slotsText(const NLU_INTENTIONS_ &r)
{
    // An empty slot value still leaves its key and the equals sign ("12="), so it can be told from
    // a slot that is missing.
    QStringList parts;
    for (const auto &slot : r.intentSlots)
        parts << QStringLiteral("%1=%2").arg(slot.key).arg(QString::fromStdString(slot.value));
    return parts.join(QLatin1Char(';'));
}
} // namespace

class TestNluIntentions : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("domain");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("slotList");

        // Every row starts from a record with domain 9, engine 8 and sentence "before".
        QTest::newRow("empty list: unchanged") << QByteArray() << true << 9 << 8 << "before" << "";
        // Tags 1, 2 and 3 fill domain, engine and sentence. The other tags used here, 0 and 255
        // included, become slots in list order.
        QTest::newRow("domain, engine, sentence, slots")
            << item(1, "\x05") + item(2, "\x02") + item(3, "打开百度") + item(4, "baidu") + item(0, "x")
                   + item(255, "last")
            << true << 5 << 2 << "打开百度" << "4=baidu;0=x;255=last";
        QTest::newRow("first byte of a longer domain value") << item(1, "\x06\x07\x08") << true << 6 << 8 << "before" << "";
        // A repeated field is overwritten while a repeated slot is appended, hence domain 3 and
        // "two" but both 7=a and 7=b.
        QTest::newRow("later items win, equal slot keys kept")
            << item(3, "one") + item(7, "a") + item(1, "\x01") + item(3, "two") + item(7, "b") + item(1, "\x03")
            << true << 3 << 8 << "two" << "7=a;7=b";
        // A length of zero is valid for the sentence and clears "before", unlike for domain and
        // engine below.
        QTest::newRow("empty sentence") << item(3, QByteArray()) << true << 9 << 8 << "" << "";
        QTest::newRow("empty slot value") << item(12, QByteArray()) << true << 9 << 8 << "before" << "12=";
        // Parsing stops at the bad item and nothing is rolled back: "kept" has replaced "before",
        // and the third item is not reached.
        QTest::newRow("zero-length domain: error, earlier items kept")
            << item(3, "kept") + item(1, QByteArray()) + item(3, "lost") << false << 9 << 8 << "kept" << "";
        QTest::newRow("zero-length engine") << item(2, QByteArray()) << false << 9 << 8 << "before" << "";
        // item(3, "whole") is 3 + 5 = 8 bytes. Cut to 6 it still announces 5 value bytes but holds
        // 3, and the sentence must not take the part that is there.
        QTest::newRow("value past the end of the list")
            << item(1, "\x04") + item(3, "whole").left(6) << false << 4 << 8 << "before" << "";
        // The literal is split because "\xFF" followed directly by "abc" would be read as one long
        // hex escape.
        QTest::newRow("length far past the end") << QByteArray("\x03\xFF\xFF" "abc", 6) << false << 9 << 8 << "before" << "";
        // The explicit size 2 keeps the zero byte, which would otherwise end the string. A header
        // needs three bytes, so this one lacks half its length.
        QTest::newRow("header cut short") << item(5, "v") + QByteArray("\x03\x00", 2) << false << 9 << 8 << "before"
                                          << "5=v";
        QTest::newRow("a lone tag byte") << QByteArray(1, '\x03') << false << 9 << 8 << "before" << "";
    }
    void parse()
    {
        QFETCH(QByteArray, list);
        QFETCH(bool, ok);
        QFETCH(int, domain);
        QFETCH(int, engine);
        QFETCH(QString, sentence);
        QFETCH(QString, slotList);

        // Values other than zero show whether the parser left a field alone or wrote a default
        // into it.
        NLU_INTENTIONS_ record;
        record.domain = 9;
        record.engine = 8;
        record.sentence = "before";
        MessageLog::install();
        QCOMPARE(ParseIntentions(list.toStdString(), &record), ok);
        // A failed parse logs one line however many items came before it, and a good one logs
        // nothing.
        QCOMPARE(MessageLog::take(), ok ? QStringList() : QStringList{"Parse intentions error."});
        qInstallMessageHandler(nullptr);
        QCOMPARE(int(record.domain), domain);
        QCOMPARE(int(record.engine), engine);
        QCOMPARE(QString::fromStdString(record.sentence), sentence);
        QCOMPARE(slotsText(record), slotList);
    }

    void buildersRefuseWhatDoesNotFit()
    {
        // The 16 spare bytes mean that the calls given sizeof buffer are refused for their data
        // length, not for lack of room.
        uint8_t buffer[NluChunk::AudioCapacity + 16];
        const uint8_t pcm[NluChunk::AudioSliceBytes + 1] = {};
        // A full slice fills AudioCapacity to the last byte, so one byte less room (below) must be
        // refused.
        QCOMPARE(NluBuildAudioChunk(buffer, NluChunk::AudioCapacity, 0, 0, pcm, NluChunk::AudioSliceBytes),
                 int(NluChunk::AudioCapacity));
        QCOMPARE(NluBuildAudioChunk(buffer, sizeof buffer, 0, 0, pcm, NluChunk::AudioSliceBytes + 1), -1);
        QCOMPARE(NluBuildAudioChunk(buffer, sizeof buffer, 0, 0, pcm, 0), -1);
        QCOMPARE(NluBuildAudioChunk(buffer, NluChunk::AudioCapacity - 1, 0, 0, pcm, NluChunk::AudioSliceBytes), -1);
        // The id takes four bytes of overhead: 124 + 4 = 128. The pcm array just lends zero bytes
        // as an id.
        QCOMPARE(NluBuildClientIdChunk(buffer, NluChunk::ClientIdCapacity, pcm, 124), 128);
        QCOMPARE(NluBuildClientIdChunk(buffer, NluChunk::ClientIdCapacity, pcm, 125), -1);
        QCOMPARE(NluBuildBeginChunk(buffer, NluChunk::BeginSize - 1, 0, 1, 0x77, 16000, 0, true), -1);
        QCOMPARE(NluBuildFlushChunk(buffer, NluChunk::FlushSize - 1, 0, 0), -1);
        QCOMPARE(NluBuildEndChunk(buffer, NluChunk::EndSize - 1, 0), -1);
        QCOMPARE(NluBuildEndChunk(buffer, NluChunk::EndSize, 3), 4);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 4).toHex(' '), QByteArray("1b 03 00 00"));
        // Bit 1 of the begin flags is never set; bit 2 only on request.
        QCOMPARE(NluBuildBeginChunk(buffer, NluChunk::BeginSize, 2, 1, 0x77, 8000, 0, false), 10);
        // The arguments can be read back in order: 2, then 1, 0x77, 8000 as 1f 40, and 0. The
        // bytes 00 06 match the six that follow them, as 00 00 does in the end chunk, which has
        // none. The last byte is the flags, 01 when the final argument is false.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 10).toHex(' '),
                 QByteArray("1a 02 00 06 01 77 1f 40 00 01"));
    }
};

QTEST_GUILESS_MAIN(TestNluIntentions)
#include "test_nlu_intentions.moc"
