#pragma once
// The result popup: shows the latest recognised dictation text for two seconds near the
// bottom-right corner of the work area, without ever taking the keyboard focus.
// One instance per process; other threads reach it only by a queued call of slot_showText.

#include <QFont>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;

class ShowRecResultWidget : public QWidget {
    Q_OBJECT
public:
    static ShowRecResultWidget *instance();
    // A sink for texts from other threads: posts each (queued) to slot_showText. Builds the
    // popup, so it is called on the GUI thread.
    static std::function<void(const QString &)> postingSink();

    double scale() const { return m_scale; }
    int baseWidth() const { return m_baseWidth; }
    int popupHeight() const { return m_height; }
    QString text() const;

public slots:
    void slot_showText(QString strText);
    void slot_timeoutHide();

private:
    ShowRecResultWidget();

    QLabel *m_label = nullptr;
    double m_scale = 1;
    int m_baseWidth = 200;
    int m_height = 48;
    QFont m_font;
    QTimer m_hideTimer;
};
