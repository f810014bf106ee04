#pragma once
// The meeting's events to the page (its recording states and its lines) in order, as the
// page's document is to show them: which of them the current document got, and which it has
// still to get. A document that replaces it (a reload, a new renderer after one ended) has
// none of them: it gets them all again, so its transcript is whole, and the lines sent to a
// renderer that had ended before the program heard of it are among them.
//
// Bounds: at most kWaitingLimit events that no document got yet wait; of those a document
// got, the newest are kept for a later one, up to kKeptLimit events and kKeptChars
// characters. Whatever a bound drops is logged (the event's name and size).

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

class MeetingTranscript {
public:
    // Delivers one event to the current document; true when it got it.
    using Sink = std::function<bool(const QString &name, const QVariantList &arguments)>;

    // A meeting sends a few lines a second: minutes of them while the page is away.
    static constexpr int kWaitingLimit = 512;
    // Hours of a meeting; its lines are a few hundred characters each.
    static constexpr int kKeptLimit = 8192;
    static constexpr qint64 kKeptChars = 4 * 1024 * 1024;

    // A new meeting: what the documents got of earlier ones is let go (what waits stays).
    void startMeeting();
    void append(const QString &name, const QVariantList &arguments);
    // The page's document is a new one: none of the events reached it.
    void documentReplaced();
    // Sends what the current document has still to get, in order, until the sink refuses.
    void deliver(const Sink &sink);
    // What the current document has still to get.
    int waiting() const { return int(m_events.size()) - m_sent; }
    int size() const { return int(m_events.size()); }
    // The bound of what waits passed: all of it is dropped, with a log line each for what
    // no document got.
    void dropWaiting(const char *why);
    // Nothing is kept (the meeting ended a while ago).
    void clear();

private:
    struct Event {
        QString name;
        QVariantList arguments;
        qint64 chars = 0;
    };
    void dropOldest(const char *why);

    QList<Event> m_events;
    // The first m_sent events reached the current document; the first m_everSent reached a
    // document (m_sent <= m_everSent).
    int m_sent = 0;
    int m_everSent = 0;
    qint64 m_chars = 0;
    // Events a document got that are no longer kept for a later one, this meeting.
    int m_notKept = 0;
};
