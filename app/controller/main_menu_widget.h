#pragma once
// The dock menu: never shown, it is the relay between the controller and the AI window and
// the one place that decides whether the AI window may open (network up and a mouse
// connected). It also listens on the local single-instance port for a second start of the
// program and then runs the same gate.
//
// The dock knows the AI window only through AiWindowPort, which the controller installs
// (setAiWindow) together with the connections between the two.

#include "core/string_metatype.h"

#include <QDockWidget>
#include <QJsonObject>
#include <QJsonValue>

class PageBridge;
class QPushButton;
class QUdpSocket;

// What the dock needs of the AI window. The dock owns the port; deleting the port
// destroys the AI window.
class AiWindowPort {
public:
    virtual ~AiWindowPort() = default;
    // The window (its own signals and slots are connected to it by the controller).
    virtual QWidget *window() const = 0;
    // The window's end of the page bridge, which the controller connects to; none: the
    // window has no page.
    virtual PageBridge *bridge() const { return nullptr; }
    // Loads the front-end again; the window comes forward when the page has loaded.
    virtual void reloadPage() = 0;
    virtual void showAndRaise() = 0;
    virtual void startScreenshot() = 0;
    // Sets the window's texts again after the interface language changed.
    virtual void retranslate() {}
};

class MainMenuWidget : public QDockWidget {
    Q_OBJECT
public:
    // The dock of the process, made on the first call (and again after it was deleted).
    static MainMenuWidget *instance();
    ~MainMenuWidget() override;

    // Installs the AI window (taking ownership); the dock relays to it from now on.
    void setAiWindow(AiWindowPort *port);
    AiWindowPort *aiWindow() const { return m_aiWindow; }
    // Whether the single-instance listener is bound.
    bool isListening() const;
    void retranslate();

signals:
    void SendTransResFromMainMenuSignal(string text);
    void SendAIResFromMainMenuSignal(string text);
    void SendUpdateInfoFromMainMenuSignal(string info);
    void SendWriteDPI2MainWindowBleSignal(int code);
    void SendWriteData2MainWindowBleSignal(int data1, int data2, int data3);
    void SendWorkmode2MainWindowsSignal(int mode);
    void SendUpdateSoftware2MainSignal(QString content);
    void MeetingOperate2MainSignal(int tag);
    void SendMeetingResult2AIMainSignal(QJsonObject obj);
    void SendMeetingOperate2AIMainSignal(const QJsonObject &obj);
    void SendSetting2MainSignal(QJsonValue value);
    void signal_networkstate(bool bConnection);
    void signal_usb_sendWriteDPI2MainWindow(int code);
    void signal_usb_sendWriteData2MainWindow(int data1, int data2, int data3);
    void signal_menu_jump(int iType);
    void signal_DPIChange(int iDPI);

public slots:
    void ClickHomeButtonEvent();
    void OnReceiveOpenAIMainSlot(bool open);
    void OnReceiveGAIClickMainSlot(int code);
    void OnCaptureSlot(int code);
    void OnReceiveTransResSlot(string text);
    void OnReceiveAIResSlot(string text);
    void OnReceiveUpdateInfoSlot(string info);
    void slot_menu_jump(int iType);
    void OnMeetingOperate2MainMenuSlot(const QJsonObject &obj);
    void OnResultFromMeetingThreadSlot(const QJsonObject &obj);
    void OnReceiveWorkmodeSlot(string mode);
    void OnReceiveWriteDPIFromAIMain(int code);
    void OnWriteData2MouseFromAIMain(int data1, int data2, int data3);
    void OnUpdateSoftwareSlot(QString content);
    void OnSetting2MainMenuSlot(QJsonValue value);
    void MeetingOperate2MainMenuSlot(int tag);
    void slot_UdpReadyRead();

private:
    MainMenuWidget();

    AiWindowPort *m_aiWindow = nullptr;
    QPushButton *m_homeButton = nullptr;
    QUdpSocket *m_socket = nullptr;
};
