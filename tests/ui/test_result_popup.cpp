// The result popup: which texts it shows, its width and place, its two seconds, plain text,
// calls from other threads, and no focus.
#include "ui/show_rec_result_widget.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <thread>

class TestResultPopup : public QObject {
    Q_OBJECT
    ShowRecResultWidget *popup() { return ShowRecResultWidget::instance(); }

private slots:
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
        popup()->slot_showText("something first");
        popup()->slot_showText(text);
        QCOMPARE(popup()->isVisible(), visible);
        QCOMPARE(popup()->text(), text);
    }

    void widthAndPlace()
    {
        QCOMPARE(popup()->scale(), 1.0);
        popup()->slot_showText("hi");
        QCOMPARE(popup()->width(), 200);
        QCOMPARE(popup()->height(), 48);
        const QString longText = QString("长").repeated(40);
        popup()->slot_showText(longText);
        QFont f("Microsoft YaHei");
        f.setWeight(50);
        f.setPointSize(11);
        f.setStyleStrategy(QFont::PreferAntialias);
        QCOMPARE(popup()->width(), QFontMetrics(f).horizontalAdvance(longText) + 40);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(popup()->x() + popup()->width(), area.right() + 1);
        QCOMPARE(popup()->y() + 2 * popup()->height(), area.bottom() + 1);
    }

    void markupIsShownAsText()
    {
        const QString text = QStringLiteral("<h1>big</h1><a href='x'>link</a>");
        popup()->slot_showText(text);
        QLabel *label = popup()->findChild<QLabel *>("label");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text);
    }

    void hidesTwoSecondsAfterTheLastText()
    {
        popup()->slot_showText("one");
        QTest::qWait(1200);
        popup()->slot_showText("two");
        QTest::qWait(1200);
        QVERIFY(popup()->isVisible()); // 2.4 s after the first, 1.2 s after the last
        QTRY_VERIFY_WITH_TIMEOUT(!popup()->isVisible(), 1500);
    }

    void queuedCallFromAnotherThread()
    {
        ShowRecResultWidget *w = popup();
        std::thread t([w] {
            QMetaObject::invokeMethod(w, "slot_showText", Qt::QueuedConnection, Q_ARG(QString, QString("来自线程")));
        });
        t.join();
        QTRY_VERIFY(w->isVisible());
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
        QTest::qWait(200);
        QVERIFY(edit.hasFocus());
        QCOMPARE(QApplication::activeWindow(), &edit);
    }
};

QTEST_MAIN(TestResultPopup)
#include "test_result_popup.moc"
