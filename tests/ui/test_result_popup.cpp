// The result popup: which texts it shows, its width and place, its two seconds, plain text,
// calls from other threads, and no focus.
#include "ui/show_rec_result_widget.h"
#include "visibility_log.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <thread>

// The tests share the one popup that instance() returns, so text and visibility carry over from
// one test to the next unless init() or the test resets them. They call its slots directly and
// read back its state; the timing test also records hides in a VisibilityLog.
class TestResultPopup : public QObject {
    Q_OBJECT
    ShowRecResultWidget *popup() { return ShowRecResultWidget::instance(); }

private slots:
    // Runs before each data row too, so no row starts with the popup of the row before.
    void init() { popup()->slot_timeoutHide(); }

    void hiding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("visible");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("lone 。") << "。" << false;
        QTest::newRow("lone ？") << "？" << false;
        QTest::newRow("lone ！") << "！" << false;
        QTest::newRow("lone .") << "." << false;
        QTest::newRow("lone ?") << "?" << false;
        QTest::newRow("lone !") << "!" << false;
        QTest::newRow("two stops") << ".." << true;
        QTest::newRow("word and stop") << "你好。" << true;
        QTest::newRow("plain") << "hello" << true;
    }
    void hiding()
    {
        QFETCH(QString, text);
        QFETCH(bool, visible);
        // A text that shows comes first, so a hidden popup afterwards is the work of the tested
        // text and not of init().
        popup()->slot_showText("something first");
        popup()->slot_showText(text);
        QCOMPARE(popup()->isVisible(), visible);
        // The text is kept even when the popup hides for it.
        QCOMPARE(popup()->text(), text);
    }

    void widthAndPlace()
    {
        // The pixel sizes below hold at scale 1 only.
        QCOMPARE(popup()->scale(), 1.0);
        popup()->slot_showText("hi");
        QCOMPARE(popup()->width(), 200);
        QCOMPARE(popup()->height(), 48);
        const QString longText = QString("长").repeated(40);
        popup()->slot_showText(longText);
        // The expected width is measured in this font: the advance of the 40 characters plus 40
        // pixels. The 200 above is what a short text gets.
        QFont f("Microsoft YaHei");
        f.setWeight(50);
        f.setPointSize(11);
        f.setStyleStrategy(QFont::PreferAntialias);
        QCOMPARE(popup()->width(), QFontMetrics(f).horizontalAdvance(longText) + 40);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1: the popup touches the right
        // edge.
        QCOMPARE(popup()->x() + popup()->width(), area.right() + 1);
        // One popup height stays free beneath it: at 48 high, its top is 96 above the bottom edge.
        QCOMPARE(popup()->y() + 2 * popup()->height(), area.bottom() + 1);
    }

    void markupIsShownAsText()
    {
        const QString text = QStringLiteral("<h1>big</h1><a href='x'>link</a>");
        popup()->slot_showText(text);
        QLabel *label = popup()->findChild<QLabel *>("label");
        // QLabel::text() returns the markup unchanged in either format, so the format needs its
        // own check.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text);
    }

    void hidesTwoSecondsAfterTheLastText()
    {
        VisibilityLog log(popup());
        popup()->slot_showText("one");
        const qint64 first = log.now();
        QTest::qWait(1200); // the second text comes while the first one is shown
        popup()->slot_showText("two");
        const qint64 last = log.now();
        QTRY_VERIFY_WITH_TIMEOUT(!log.hidesSince(last).isEmpty(), 30000);
        // A timer may end up to 5 % early; a busy machine only makes it late.
        QVERIFY2(log.hidesSince(last).first() - last >= 1900, qPrintable(QString::number(log.hidesSince(last).first() - last)));
        // The texts are about 1200 ms apart, so the first one's time would end near 2000 and the
        // second's near 3200. A single hide shows that the second text restarted the wait.
        if (last - first < 1900) // else the first text's time was already up: nothing to tell
            QCOMPARE(log.hidesSince(first).size(), 1);
    }

    void queuedCallFromAnotherThread()
    {
        ShowRecResultWidget *w = popup();
        std::thread t([w] {
            QMetaObject::invokeMethod(w, "slot_showText", Qt::QueuedConnection, Q_ARG(QString, QString("来自线程")));
        });
        // The thread only posts the call; the slot runs when the wait below processes this
        // thread's events.
        t.join();
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), 30000);
        QCOMPARE(w->text(), QString("来自线程"));
    }

    void neverTakesTheFocus()
    {
        QLineEdit edit;
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        popup()->slot_showText("不要抢焦点");
        // Leaves time for a focus change to arrive before the check.
        QTest::qWait(200);
        QVERIFY(edit.hasFocus());
        QCOMPARE(QApplication::activeWindow(), &edit);
    }
};

QTEST_MAIN(TestResultPopup)
#include "test_result_popup.moc"
