#pragma once
// Records when a widget is shown and hidden (milliseconds since the log was made), so a test
// of a timed hide checks when it happened instead of looking at the widget at a moment that a
// busy machine may have moved.

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QVector>
#include <QWidget>

class VisibilityLog : public QObject {
public:
    struct Change {
        bool shown;
        qint64 atMs;
    };

    explicit VisibilityLog(QWidget *widget) : m_widget(widget)
    {
        m_clock.start();
        widget->installEventFilter(this);
    }
    ~VisibilityLog() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }

    qint64 now() const { return m_clock.elapsed(); }
    const QVector<Change> &changes() const { return m_changes; }
    // The moments of the hides at or after `fromMs`.
    QVector<qint64> hidesSince(qint64 fromMs) const
    {
        QVector<qint64> out;
        for (const Change &c : m_changes)
            if (!c.shown && c.atMs >= fromMs)
                out << c.atMs;
        return out;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            m_changes.push_back({event->type() == QEvent::Show, m_clock.elapsed()});
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    QElapsedTimer m_clock;
    QVector<Change> m_changes;
};
