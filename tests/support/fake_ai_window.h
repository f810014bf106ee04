#pragma once
// The AI window's side of the controller's connections without a browser, and a dock port
// that hands it out and records what the dock asks of the window. List this header among a
// test's SOURCES so that it is run through moc.

#include "controller/main_menu_widget.h"
#include "core/string_metatype.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QWidget>

class FakeAiWindow : public QWidget {
    Q_OBJECT
public:
    QStringList got;
signals:
    void SetLabelDisplayTextSignal(QString text);
    void SendWorkmodeSignal(string mode);
    void SendWriteDPIRequest(int code);
    void UpdateSoftwareSignal(QString content);
    void SendWriteData2MouseSignal(int data1, int data2, int data3);
    void MeetingOperate2MainMenuSignal(int op);
    void SendSetting2MainMenuSignal(QJsonValue value);
    void ShowStatusSignal(QString text, bool autoHide, int kind);
    void uiLanguageChanged(QString loc);
public slots:
    void OnReceiveTransResultSlot(string text) { got << "trans:" + QString::fromStdString(text); }
    void OnReceiveAIResultSlot(string text) { got << "ai:" + QString::fromStdString(text); }
    void OnReceiveUpdateInfoSlot(string info) { got << "info:" + QString::fromStdString(info); }
    void slot_networkstate(bool up) { got << QString("network:%1").arg(up); }
    void slot_menu_jump(int code) { got << QString("menu:%1").arg(code); }
    void slot_DPIChange(int dpi) { got << QString("dpi:%1").arg(dpi); }
    void OnMeetingOperate2AIMainSlot(QJsonObject o) { got << QString("op:%1").arg(o.value("record_op").toInt()); }
    void OnMeetingResult2AIMainSlot(QJsonObject) { got << "result"; }
};

class FakePort : public AiWindowPort {
public:
    FakeAiWindow window_;
    QStringList calls;
    QWidget *window() const override { return const_cast<FakeAiWindow *>(&window_); }
    void reloadPage() override { calls << "reload"; }
    void showAndRaise() override { calls << "raise"; }
    void startScreenshot() override { calls << "screenshot"; }
    void retranslate() override { calls << "retranslate"; }
};
