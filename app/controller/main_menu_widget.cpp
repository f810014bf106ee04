/*
 * Turns slots into signals between the controller and the AI window, and puts one gate in front of
 * opening that window. The button, the open requests, a menu jump, a non-empty AI result and a
 * matching UDP notice all end in ClickHomeButtonEvent, which reads the global network and device
 * state. Data for the mouse leaves on the signal of the link that is connected. Until setAiWindow
 * has installed a port, a passed gate opens nothing.
 */
#include "controller/main_menu_widget.h"

#include "core/global_state.h"
#include "platform/single_instance.h"
#include "ui/track_cursor_widget.h"

#include <QDebug>
#include <QPointer>
#include <QPushButton>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <cstring>
#include <unistd.h>

namespace {
// Becomes null by itself when the dock is deleted elsewhere, which is how instance() knows to
// build a new one instead of returning a dangling pointer.
QPointer<MainMenuWidget> g_dock;
} // namespace

MainMenuWidget *MainMenuWidget::instance()
{
    if (!g_dock)
        g_dock = new MainMenuWidget;
    return g_dock;
}

MainMenuWidget::MainMenuWidget() : QDockWidget(nullptr)
{
    setObjectName(QStringLiteral("MainMenuWidget"));
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    m_homeButton = new QPushButton(content);
    m_homeButton->setObjectName(QStringLiteral("btn_home"));
    layout->addWidget(m_homeButton);
    setWidget(content);
    connect(m_homeButton, &QPushButton::clicked, this, &MainMenuWidget::ClickHomeButtonEvent);
    retranslate();

    m_socket = new QUdpSocket(this);
    // A start without the single-instance lock took the port early; it is listened on as is.
    const int held = takeHeldInstancePort();
    // On success the socket owns the descriptor. A refused one is closed here, which also releases
    // its hold on the port before the bind below is tried.
    if (held >= 0 && !m_socket->setSocketDescriptor(held, QAbstractSocket::BoundState))
        ::close(held);
    // Not shared: with address reuse another process could bind the port too and take the
    // notices meant for this one.
    if (m_socket->state() != QAbstractSocket::BoundState &&
        !m_socket->bind(QHostAddress::LocalHost, SINGLE_INSTANCE_PORT, QAbstractSocket::DontShareAddress))
        qWarning() << "dock menu: cannot listen for a second start on local UDP port" << SINGLE_INSTANCE_PORT;
    connect(m_socket, &QUdpSocket::readyRead, this, &MainMenuWidget::slot_UdpReadyRead);
}

MainMenuWidget::~MainMenuWidget()
{
    delete m_aiWindow;
    m_aiWindow = nullptr;
}

// Installing the same port again must do nothing, since the delete below would destroy the object
// being installed. A null port removes the AI window. Pointers obtained earlier from aiWindow()
// are invalid after a change.
void MainMenuWidget::setAiWindow(AiWindowPort *port)
{
    if (port == m_aiWindow)
        return;
    delete m_aiWindow;
    m_aiWindow = port;
}

bool MainMenuWidget::isListening() const { return m_socket->state() == QAbstractSocket::BoundState; }

void MainMenuWidget::retranslate() { m_homeButton->setText(tr("Home")); }

void MainMenuWidget::ClickHomeButtonEvent()
{
    const auto refuse = [](const QString &reason, int kind) {
        qDebug().noquote() << "MainMenuWidget: the AI window stays closed:" << reason;
        TrackCursorWidget::instance()->ShowStatus(reason, true, kind);
    };
    // The network is tested first, so with both network and mouse missing only the network message
    // is shown.
    if (!isNetworkConnected()) {
        refuse(tr("Please check your network connection."), TrackCursorNetworkDisconnection);
        return;
    }
    if (!isDeviceConnected()) {
        refuse(tr("No device was detected."), TrackCursorOffline);
        return;
    }
    if (!m_aiWindow)
        return;
    // A hidden window is not shown here: it reloads and comes forward once the page is there. A
    // visible one is only raised, so its page keeps its state.
    if (m_aiWindow->window()->isHidden())
        m_aiWindow->reloadPage();
    else
        m_aiWindow->showAndRaise();
}

// The argument is only logged; false runs the gate just like true.
void MainMenuWidget::OnReceiveOpenAIMainSlot(bool open)
{
    qDebug() << "MainMenuWidget::OnReceiveOpenAIMainSlot dpi = " << open;
    ClickHomeButtonEvent();
}

void MainMenuWidget::OnReceiveGAIClickMainSlot(int) { ClickHomeButtonEvent(); }

void MainMenuWidget::OnCaptureSlot(int code)
{
    if (!isDeviceConnected()) {
        TrackCursorWidget::instance()->ShowStatus(tr("No device was detected."), true, TrackCursorOffline);
        return;
    }
    // Other codes are ignored, and so is 25 while no AI window is installed. Unlike the home
    // button, this path does not ask for a network.
    if (code == 25 && m_aiWindow)
        m_aiWindow->startScreenshot();
}

void MainMenuWidget::OnReceiveTransResSlot(string text)
{
    if (!text.empty())
        emit SendTransResFromMainMenuSignal(text);
}

void MainMenuWidget::OnReceiveAIResSlot(string text)
{
    if (text.empty())
        return;
    // click() runs the gate before it returns, so the window is asked to open before the text is
    // relayed. The text is sent even when the gate refuses.
    m_homeButton->click();
    emit SendAIResFromMainMenuSignal(text);
}

void MainMenuWidget::OnReceiveUpdateInfoSlot(string info) { emit SendUpdateInfoFromMainMenuSignal(info); }

// The jump is relayed whether or not the gate let the window open.
void MainMenuWidget::slot_menu_jump(int iType)
{
    ClickHomeButtonEvent();
    emit signal_menu_jump(iType);
}

void MainMenuWidget::OnMeetingOperate2MainMenuSlot(const QJsonObject &obj) { emit SendMeetingOperate2AIMainSignal(obj); }

void MainMenuWidget::OnResultFromMeetingThreadSlot(const QJsonObject &obj) { emit SendMeetingResult2AIMainSignal(obj); }

// Only the exact text "2" gives mode 2; anything else, an empty text included, gives 1.
void MainMenuWidget::OnReceiveWorkmodeSlot(string mode) { emit SendWorkmode2MainWindowsSignal(mode == "2" ? 2 : 1); }

void MainMenuWidget::OnReceiveWriteDPIFromAIMain(int code)
{
    qDebug() << "MainMenuWidget::OnReceiveWriteDPIFromAIMain dpi = " << code;
    // One link gets the value: USB when both are connected. With neither, it is dropped without a
    // message.
    if (isUsbConnected())
        emit signal_usb_sendWriteDPI2MainWindow(code);
    else if (isBleConnected())
        emit SendWriteDPI2MainWindowBleSignal(code);
}

void MainMenuWidget::OnWriteData2MouseFromAIMain(int data1, int data2, int data3)
{
    qDebug().nospace() << "MainMenuWidget::OnWriteData2MouseFromAIMain = " << data1 << ", " << data2 << ", " << data3;
    if (isUsbConnected())
        emit signal_usb_sendWriteData2MainWindow(data1, data2, data3);
    else if (isBleConnected())
        emit SendWriteData2MainWindowBleSignal(data1, data2, data3);
}

void MainMenuWidget::OnUpdateSoftwareSlot(QString content) { emit SendUpdateSoftware2MainSignal(content); }

void MainMenuWidget::OnSetting2MainMenuSlot(QJsonValue value) { emit SendSetting2MainSignal(value); }

void MainMenuWidget::MeetingOperate2MainMenuSlot(int tag) { emit MeetingOperate2MainSignal(tag); }

void MainMenuWidget::slot_UdpReadyRead()
{
    // Drains the queue, because several datagrams may be waiting behind one readyRead.
    while (m_socket->hasPendingDatagrams()) {
        // Read whole (a UDP datagram is at most 64 KiB).
        QByteArray datagram(int(qMax<qint64>(0, m_socket->pendingDatagramSize())), '\0');
        const qint64 got = m_socket->readDatagram(datagram.data(), datagram.size());
        // A failed read skips that datagram and leaves the loop to test for further ones.
        if (got < 0)
            continue;
        datagram.truncate(int(got));
        // Text ends at the first zero byte, so a notice sent with its terminator, or with bytes
        // after it, still matches; the comparison needs the whole remaining text to be equal.
        const int nul = datagram.indexOf('\0');
        if (nul >= 0)
            datagram.truncate(nul);
        if (QString::fromUtf8(datagram) == QLatin1String(SINGLE_INSTANCE_NOTICE)) {
            qDebug() << "MainMenuWidget: a second start asks for the AI window";
            ClickHomeButtonEvent();
        }
    }
}
