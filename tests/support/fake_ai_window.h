#pragma once
// The AI window's side of the controller's connections without a browser: the window's own
// rows, and a real page bridge whose events go to the same record, as the tags of the rows
// that carry them. A dock port hands both out and records what the dock asks of the window.
// List this header among a test's SOURCES so that it is run through moc.

#include "controller/main_menu_widget.h"
#include "core/string_metatype.h"
#include "web/page_bridge.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QWidget>

class FakeAiWindow : public QWidget {
    Q_OBJECT
public:
    QStringList got;
signals:
    void ShowStatusSignal(QString text, bool autoHide, int kind);
public slots:
    void OnReceiveUpdateInfoSlot(string info) { got << "info:" + QString::fromStdString(info); }
    void slot_networkstate(bool up) { got << QString("network:%1").arg(up); }
};

class FakePort : public AiWindowPort {
public:
    FakeAiWindow window_;
    // The page's events, recorded by the row that carried them.
    PageBridge bridge_{[this](const QString &name, const QVariantList &a) {
        const QString first = a.value(0).toString();
        if (name == "sendTranslateRequest")
            window_.got << "trans:" + first;
        else if (name == "aiWordChanged")
            window_.got << "ai:" + first;
        else if (name == "MenuJump")
            window_.got << "menu:" + first;
        else if (name == "EchoMeetingRecordingStatus")
            window_.got << "op:" + first;
        else if (name == "EchoMeetingResult")
            window_.got << "result";
        else if (name == "lorqview")
            window_.got << "dpi:" + QString::number(QJsonDocument::fromJson(first.toUtf8())
                                                        .object().value("payload").toObject().value("DPI").toInt());
        else
            window_.got << name;
        return true;
    }};
    QStringList calls;
    QWidget *window() const override { return const_cast<FakeAiWindow *>(&window_); }
    PageBridge *bridge() const override { return const_cast<PageBridge *>(&bridge_); }
    void reloadPage() override { calls << "reload"; }
    void showAndRaise() override { calls << "raise"; }
    void startScreenshot() override { calls << "screenshot"; }
    void retranslate() override { calls << "retranslate"; }
};
