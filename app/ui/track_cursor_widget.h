#pragma once
// The status toast: a small frameless strip in the bottom-right corner of the work area with
// a message (wrapped when it is long), a coloured accent and an icon chosen by the kind. It never takes the
// keyboard focus. One instance per process, on the GUI thread.

#include <QFont>
#include <QTimer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QMovie;

// The look of a toast message; any other value gives the plain look without an icon.
enum TrackCursorKind {
    TrackCursorPlain = 0,
    TrackCursorOnline = 1,
    TrackCursorOffline = 2,
    TrackCursorNetworkDisconnection = 3,
    TrackCursorLowBattery = 4,
    TrackCursorRecording = 5,
};

class TrackCursorWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int HEIGHT = 40;
    static constexpr int MIN_WIDTH = 200;
    static constexpr int AUTO_HIDE_MS = 3000;
    // A long text is wrapped: the toast is at most this wide (and never wider than the
    // work area), with at most MAX_LINES lines; TEXT_PADDING is above and below them.
    static constexpr int MAX_WIDTH = 640;
    static constexpr int MAX_LINES = 6;
    static constexpr int TEXT_PADDING = 10;

    static TrackCursorWidget *instance();
    // Deletes the instance; the next instance() makes a new one. For tests.
    static void resetInstance();

    // Shows `text` with the kind's look, or hides the toast when the text is empty.
    // With autoHide the toast hides 3000 ms after the last call.
    void ShowStatus(QString text, bool autoHide, int kind);

    QString text() const;
    int kind() const { return m_kind; } // of the latest message
    bool isHidePending() const { return m_hideTimer.isActive(); }
    QMovie *recordingAnimation() const { return m_movie; }

public slots:
    void HideTimerEvent();

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    TrackCursorWidget();
    ~TrackCursorWidget() override;

    QWidget *m_background = nullptr;
    QHBoxLayout *m_row = nullptr;
    QLabel *m_flag = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_icon = nullptr;
    QFont m_font;
    QString m_text; // as given; the label shows it wrapped
    int m_width = MIN_WIDTH;
    int m_kind = TrackCursorPlain;
    QTimer m_hideTimer;
    QMovie *m_movie = nullptr;
};

// Registers the controller's compiled-in resources (toast images, logo, catalogs); they
// sit in a static library, so nothing would pull them in otherwise. Safe to call often.
void initControllerResources();
