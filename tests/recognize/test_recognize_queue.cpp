// The recognize request queue: one start of dictation and one other request wait, a waiting worker wakes at once, stop wakes it and refuses more.
#include "recognize/recognize_request_queue.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

class TestRecognizeQueue : public QObject {
    Q_OBJECT
private slots:
    // One start of dictation and one other request may wait, taken in the order they came;
    // a second of either kind is dropped. The kinds wait apart so that overlapping keys
    // (a dictation pressed inside a held AI key) never cost one of them its recording.
    void oneOfEachKindWaits_data()
    {
        QTest::addColumn<QList<int>>("pushed");
        QTest::addColumn<QList<int>>("taken");
        QTest::newRow("dictation, then a recording") << QList<int>{4, 9, 12, 4} << QList<int>{4, 9};
        QTest::newRow("a recording, then dictation") << QList<int>{11, 4, 9, 4} << QList<int>{11, 4};
        QTest::newRow("recordings only") << QList<int>{9, 11, 12} << QList<int>{9};
        QTest::newRow("dictation only") << QList<int>{4, 4} << QList<int>{4};
    }
    void oneOfEachKindWaits()
    {
        QFETCH(QList<int>, pushed);
        QFETCH(QList<int>, taken);
        RecognizeRequestQueue q;
        QList<int> accepted;
        for (int code : pushed) {
            if (q.push(code, code == 4 ? QByteArray() : QByteArray::number(code)))
                accepted << code;
        }
        QCOMPARE(accepted, taken);
        for (int code : taken) {
            const auto r = q.take();
            QVERIFY(r);
            QCOMPARE(r->code, code);
            QCOMPARE(r->data, code == 4 ? QByteArray() : QByteArray::number(code));
        }
        // Once taken, one of each kind may wait again.
        QVERIFY(q.push(4));
        QVERIFY(q.push(11, "abc"));
        QCOMPARE(q.take()->code, 4);
        const auto r = q.take();
        QCOMPARE(r->code, 11);
        QCOMPARE(r->data, QByteArray("abc"));
    }

    void aWaitingWorkerWakesAtOnce()
    {
        RecognizeRequestQueue q;
        std::atomic<int> got{0};
        std::thread worker([&] {
            auto r = q.take();
            got = r ? r->code : -1;
        });
        QTest::qWait(50); // let it block
        q.push(8);
        worker.join();
        QCOMPARE(got.load(), 8);
    }

    // What an accepted start request prepares is in place before a waiting worker can take
    // the request up (otherwise the utterance would begin unprepared and be lost).
    void acceptedRequestIsPreparedBeforeItIsTaken()
    {
        RecognizeRequestQueue q;
        std::atomic<bool> prepared{false};
        std::atomic<bool> sawPrepared{false};
        std::thread worker([&] {
            if (q.take())
                sawPrepared = prepared.load();
        });
        QTest::qWait(50); // the worker waits
        QVERIFY(q.push(4, QByteArray(), [&] {
            QThread::msleep(50);
            prepared = true;
        }));
        worker.join();
        QVERIFY(sawPrepared);

        bool ran = false; // a dropped request prepares nothing
        QVERIFY(q.push(4));
        QVERIFY(!q.push(4, QByteArray(), [&] { ran = true; }));
        QVERIFY(!ran);
    }

    void stopWakesTheWorkerAndRefusesMore()
    {
        RecognizeRequestQueue q;
        std::atomic<bool> ended{false};
        std::thread worker([&] {
            ended = !q.take().has_value();
        });
        QTest::qWait(50);
        q.stop();
        worker.join();
        QVERIFY(ended);
        QVERIFY(!q.push(4));
        QVERIFY(!q.take().has_value());
    }
};

QTEST_GUILESS_MAIN(TestRecognizeQueue)
#include "test_recognize_queue.moc"
