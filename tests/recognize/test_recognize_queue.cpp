// The recognize request queue: at most one request waits, a waiting worker wakes at once, stop wakes it and refuses more.
#include "recognize/recognize_request_queue.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

class TestRecognizeQueue : public QObject {
    Q_OBJECT
private slots:
    void atMostOneWaits()
    {
        RecognizeRequestQueue q;
        QVERIFY(q.push(4));
        QVERIFY(!q.push(9, "pcm"));  // the queue does not tell kinds apart
        QVERIFY(!q.push(12, "pcm"));
        auto r = q.take();
        QVERIFY(r);
        QCOMPARE(r->code, 4);
        QVERIFY(r->data.isEmpty());
        QVERIFY(q.push(11, "abc")); // once taken, one may wait again
        r = q.take();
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
