// The dock menu's gate (network, then mouse; toast text and look), its device route (USB before Bluetooth), its relays and its single-instance listener fed with real datagrams on a port nobody else can bind.
#include "controller/main_menu_widget.h"
#include "core/global_state.h"
#include "platform/single_instance.h"
#include "ui/track_cursor_widget.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

namespace {

// Stands in for the AI window: records what the dock asks of it.
class FakeAiWindow : public AiWindowPort {
public:
    QWidget widget;
    QStringList calls;
    // Optional, and owned by the test: the destructor reports through it, so a test can learn of
    // the deletion without touching the dead object.
    bool *destroyed = nullptr;
    ~FakeAiWindow() override
    {
        if (destroyed)
            *destroyed = true;
    }
    // The widget is a plain member and therefore const inside this const method, while the port
    // hands out a mutable pointer. The fakes are created non-const, so the cast is legal.
    QWidget *window() const override { return const_cast<QWidget *>(&widget); }
    void reloadPage() override { calls << "reload"; }
    void showAndRaise() override { calls << "raise"; }
    void startScreenshot() override { calls << "screenshot"; }
};

QString toastText()
{
    // A hidden toast reads as empty, so text left from an earlier message is not taken for a new
    // one.
    TrackCursorWidget *toast = TrackCursorWidget::instance();
    return toast->isVisible() ? toast->text() : QString();
}

// The shown toast as "kind, auto-hide or kept", empty while none shows.
QString toastLook()
{
    TrackCursorWidget *toast = TrackCursorWidget::instance();
    if (!toast->isVisible())
        return QString();
    // For example, kind 3 with a hide pending gives "3 auto-hide".
    return QStringLiteral("%1 %2").arg(toast->kind()).arg(toast->isHidePending() ? "auto-hide" : "kept");
}

// The toast is one instance shared by the whole process; without this reset a row could read the
// message of the row before.
void clearToast() { TrackCursorWidget::instance()->ShowStatus(QString(), false, 0); }

} // namespace

// Each test function and data row starts with a new dock around a new fake window. The connection
// flags are global and survive from one test to the next, so a test that depends on them sets them
// itself.
class TestDockMenu : public QObject {
    Q_OBJECT

    MainMenuWidget *dock = nullptr;
    // Belongs to the dock once handed over and is deleted with it. After a "delete dock" this
    // pointer is stale until a new fake is assigned.
    FakeAiWindow *ai = nullptr;

    void setState(bool network, bool usb, bool ble)
    {
        setNetworkConnected(network);
        setUsbConnected(usb);
        setBleConnected(ble);
    }

private slots:
    void init()
    {
        // Creates the dock anew, since cleanup deleted the previous one.
        dock = MainMenuWidget::instance();
        ai = new FakeAiWindow;
        dock->setAiWindow(ai);
        clearToast();
    }
    // Also releases the single-instance port, which the next dock needs to bind.
    void cleanup() { delete dock; }

    void theGate_data()
    {
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("windowShown");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("look");
        QTest::addColumn<QString>("call");
        const QString network = "Please check your network connection.";
        // Both conditions fail here, yet only the network message is expected: this row fixes the
        // order of the checks.
        QTest::newRow("nothing") << false << false << false << network << "3 auto-hide" << "";
        QTest::newRow("no network") << false << true << false << network << "3 auto-hide" << "";
        QTest::newRow("no mouse") << true << false << false << "No device was detected." << "2 auto-hide" << "";
        QTest::newRow("hidden window") << true << true << false << "" << "" << "reload";
        QTest::newRow("shown window") << true << true << true << "" << "" << "raise";
    }
    void theGate()
    {
        QFETCH(bool, network);
        QFETCH(bool, device);
        QFETCH(bool, windowShown);
        QFETCH(QString, toast);
        QFETCH(QString, look);
        QFETCH(QString, call);
        setState(network, false, device); // a mouse on Bluetooth only counts too
        ai->widget.setVisible(windowShown);
        dock->ClickHomeButtonEvent();
        QCOMPARE(toastText(), toast);
        QCOMPARE(toastLook(), look);
        QCOMPARE(ai->calls.join(","), call);
        // The other entries run the same gate.
        ai->calls.clear();
        // With the gate open each of the two entries adds one call; with it closed neither does.
        dock->OnReceiveOpenAIMainSlot(false);
        dock->OnReceiveGAIClickMainSlot(5);
        QCOMPARE(ai->calls.size(), call.isEmpty() ? 0 : 2);
    }

    void captureNeedsAMouse()
    {
        setState(true, false, false);
        dock->OnCaptureSlot(25);
        QCOMPARE(toastText(), QString("No device was detected."));
        QCOMPARE(toastLook(), QString("2 auto-hide"));
        // The network is now down but a mouse is there: capture works without a network, unlike
        // the gate. The two codes together give one screenshot.
        setState(false, true, false);
        clearToast();
        dock->OnCaptureSlot(24);
        dock->OnCaptureSlot(25);
        QCOMPARE(ai->calls, QStringList{"screenshot"});
        QCOMPARE(toastText(), QString());
    }

    void deviceWritesTakeUsbFirst_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<bool>("ble");
        QTest::addColumn<QString>("road");
        QTest::newRow("usb") << true << false << "usb";
        QTest::newRow("ble") << false << true << "ble";
        QTest::newRow("both") << true << true << "usb";
        QTest::newRow("none") << false << false << "";
    }
    void deviceWritesTakeUsbFirst()
    {
        QFETCH(bool, usb);
        QFETCH(bool, ble);
        QFETCH(QString, road);
        setState(true, usb, ble);
        QSignalSpy usbDpi(dock, &MainMenuWidget::signal_usb_sendWriteDPI2MainWindow);
        QSignalSpy usbData(dock, &MainMenuWidget::signal_usb_sendWriteData2MainWindow);
        QSignalSpy bleDpi(dock, &MainMenuWidget::SendWriteDPI2MainWindowBleSignal);
        QSignalSpy bleData(dock, &MainMenuWidget::SendWriteData2MainWindowBleSignal);
        dock->OnReceiveWriteDPIFromAIMain(42);
        dock->OnWriteData2MouseFromAIMain(3, 42, 0);
        // With no road these refer to the Bluetooth spies, which are then not read.
        const QSignalSpy &dpi = road == "usb" ? usbDpi : bleDpi;
        const QSignalSpy &data = road == "usb" ? usbData : bleData;
        // The sum over both roads catches a write sent twice; the arguments are then read from the
        // expected road.
        QCOMPARE(usbDpi.size() + bleDpi.size(), road.isEmpty() ? 0 : 1);
        QCOMPARE(usbData.size() + bleData.size(), road.isEmpty() ? 0 : 1);
        if (!road.isEmpty()) {
            QCOMPARE(dpi.first().at(0).toInt(), 42);
            QCOMPARE(data.first(), (QList<QVariant>{3, 42, 0}));
        }
    }

    void workModeTexts()
    {
        QSignalSpy modes(dock, &MainMenuWidget::SendWorkmode2MainWindowsSignal);
        // Only the exact text "2" gives mode 2. "02" and "2 " give 1, so the text is not parsed as
        // a number, and each of the six inputs still sends a signal.
        for (const char *text : {"2", "1", "", "02", "2 ", "x"})
            dock->OnReceiveWorkmodeSlot(text);
        QList<int> got;
        for (const QList<QVariant> &m : modes)
            got << m.at(0).toInt();
        QCOMPARE(got, (QList<int>{2, 1, 1, 1, 1, 1}));
    }

    void resultsAreRelayed()
    {
        setState(false, false, false);
        QSignalSpy trans(dock, &MainMenuWidget::SendTransResFromMainMenuSignal);
        QSignalSpy ai2(dock, &MainMenuWidget::SendAIResFromMainMenuSignal);
        QSignalSpy info(dock, &MainMenuWidget::SendUpdateInfoFromMainMenuSignal);
        // All flags are off, so running the gate would raise the network toast. Its absence shows
        // that empty results stop before the gate.
        dock->OnReceiveTransResSlot("");
        dock->OnReceiveAIResSlot("");
        QCOMPARE(trans.size() + ai2.size(), 0);
        QCOMPARE(toastText(), QString()); // empty results are swallowed silently
        dock->OnReceiveAIResSlot("hello");
        QCOMPARE(ai2.size(), 1); // forwarded although the gate refused
        QCOMPARE(toastText(), QString("Please check your network connection."));
        // Update information has no such filter: an empty text is passed on.
        dock->OnReceiveUpdateInfoSlot("");
        QCOMPARE(info.size(), 1);
    }

    void secondStartNotices()
    {
        setState(true, true, false);
        QVERIFY2(dock->isListening(), "the single-instance port is taken by something else");
        // Nobody can bind the port beside the dock, not even asking to share it.
        QUdpSocket thief;
        QVERIFY(!thief.bind(QHostAddress::LocalHost, SINGLE_INSTANCE_PORT,
                            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        QUdpSocket sender;
        const auto send = [&](const QByteArray &d) {
            sender.writeDatagram(d, QHostAddress::LocalHost, SINGLE_INSTANCE_PORT);
        };
        const QByteArray notice(SINGLE_INSTANCE_NOTICE);
        send(notice);
        // The text ends at the first zero byte, so what follows it does not matter. A line feed
        // after the notice, as sent below, does make it a different text.
        send(notice + QByteArray(1, '\0') + "junk after the end");
        send("Pomrel already open");
        send(notice + "\n");
        send(notice);
        send(QByteArray(60000, 'x'));
        // Three of the six datagrams count: the plain notice twice and the one with junk behind
        // the zero byte. The fake's widget is never shown, so each gives "reload" and not "raise".
        QTRY_COMPARE_WITH_TIMEOUT(ai->calls.size(), 3, 30000);
        // Leaves time for the datagrams sent last to cause a fourth call, which the comparison
        // below would catch.
        QTest::qWait(200);
        QCOMPARE(ai->calls, QStringList({"reload", "reload", "reload"}));
    }

    void aTakenPortLeavesTheDockWorking()
    {
        // The dock made by init holds the port and must go before the holder can bind it. Its fake
        // window goes too, hence the new one below.
        delete dock;
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::LocalHost, SINGLE_INSTANCE_PORT, QAbstractSocket::DontShareAddress));
        dock = MainMenuWidget::instance();
        QVERIFY(!dock->isListening());
        ai = new FakeAiWindow;
        dock->setAiWindow(ai);
        setState(true, true, false);
        dock->ClickHomeButtonEvent();
        QCOMPARE(ai->calls, QStringList{"reload"});
    }

    // A start without the single-instance lock holds the port from its first moment; its
    // dock listens on that very socket.
    void thePortHeldSinceTheStartIsListenedOn()
    {
        // Frees the port, so that it can be held the way a start without the lock does it, before
        // any dock exists.
        delete dock;
        QVERIFY2(holdInstancePort(), "the single-instance port is taken by something else");
        QUdpSocket thief;
        QVERIFY(!thief.bind(QHostAddress::LocalHost, SINGLE_INSTANCE_PORT, QAbstractSocket::DontShareAddress));
        dock = MainMenuWidget::instance();
        QVERIFY(dock->isListening());
        // The new dock has already taken over the held socket, so nothing is left to take.
        QCOMPARE(takeHeldInstancePort(), -1);
        ai = new FakeAiWindow;
        dock->setAiWindow(ai);
        setState(true, true, false);
        QUdpSocket sender;
        sender.writeDatagram(QByteArray(SINGLE_INSTANCE_NOTICE), QHostAddress::LocalHost, SINGLE_INSTANCE_PORT);
        QTRY_COMPARE_WITH_TIMEOUT(ai->calls, QStringList{"reload"}, 30000);
    }

    void theDockTakesTheAiWindowWithIt()
    {
        bool gone = false;
        ai->destroyed = &gone;
        delete dock;
        // If the check below fails, the function returns at once and cleanup deletes a null
        // pointer instead of the same dock twice.
        dock = nullptr;
        QVERIFY(gone);
        dock = MainMenuWidget::instance();
    }
};

int main(int argc, char *argv[])
{
    // Widgets need a QApplication. Declared first, it is also destroyed last, after the test
    // object.
    QApplication app(argc, argv);
    TestDockMenu test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_dock_menu.moc"
