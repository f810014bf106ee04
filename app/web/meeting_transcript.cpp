/*
 * Keeps a meeting's events in one list with two counters that divide it: events before m_sent
 * reached the current document, those before m_everSent reached some document, and the rest
 * reached none. Delivery moves the counters forward, a new document sets m_sent back to 0, and
 * removals at the front lower both.
 */
#include "web/meeting_transcript.h"

#include <QDebug>

namespace {

qint64 charsOf(const QVariantList &arguments)
{
    qint64 size = 0;
    for (const QVariant &a : arguments)
        size += a.toString().size();
    return size;
}

// What is logged of a dropped event: its name and size, never the line.
void logDropped(const QString &name, qint64 chars, const char *why)
{
    qWarning().noquote() << QStringLiteral("page events: %1 of %2 characters dropped (%3)")
                                .arg(name)
                                .arg(chars)
                                .arg(QLatin1String(why));
}

} // namespace

void MeetingTranscript::startMeeting()
{
    // What the current document has is let go; what it has still to get stays.
    m_events.erase(m_events.begin(), m_events.begin() + m_sent);
    // With 10 events, 4 sent and 6 ever sent, 6 events stay and m_everSent becomes 2: those two
    // reached an earlier document but not this one.
    m_everSent -= m_sent;
    m_sent = 0;
    m_chars = 0;
    for (const Event &e : m_events)
        m_chars += e.chars;
    m_notKept = 0;
}

void MeetingTranscript::append(const QString &name, const QVariantList &arguments)
{
    // The event taken is the oldest that no document got; it lies behind both counters, so neither
    // changes.
    if (size() - m_everSent >= kWaitingLimit) {
        const Event e = m_events.takeAt(m_everSent);
        m_chars -= e.chars;
        logDropped(e.name, e.chars, "too many wait");
    }
    const Event e{name, arguments, charsOf(arguments)};
    m_chars += e.chars;
    m_events.append(e);
    // The newest event stays even when it alone is over the character bound.
    while ((size() > kKeptLimit || m_chars > kKeptChars) && size() > 1)
        dropOldest("the meeting's events are over their size bound");
}

void MeetingTranscript::dropOldest(const char *why)
{
    const Event e = m_events.takeFirst();
    m_chars -= e.chars;
    if (m_everSent == 0) {
        logDropped(e.name, e.chars, why);
        return;
    }
    // Removing the first event shifts the others down by one, so both counters must follow or they
    // would count an unsent event as sent.
    --m_everSent;
    if (m_sent > 0)
        --m_sent;
    if (m_notKept++ == 0)
        qWarning() << "page events: the oldest events of the meeting are no longer kept for a page that loads again"
                   << "(at most" << kKeptLimit << "events and" << kKeptChars << "characters are)";
}

void MeetingTranscript::documentReplaced()
{
    if (m_sent > 0)
        qDebug() << "page events: the page's document was replaced; the meeting's" << size()
                 << "events go to the new one";
    m_sent = 0;
}

void MeetingTranscript::deliver(const Sink &sink)
{
    while (m_sent < size()) {
        const Event &e = m_events.at(m_sent);
        if (!sink || !sink(e.name, e.arguments))
            return;
        // Counted after the sink took it, so a refused event is the first one tried next time.
        ++m_sent;
        m_everSent = qMax(m_everSent, m_sent);
    }
}

void MeetingTranscript::dropWaiting(const char *why)
{
    for (int i = m_everSent; i < size(); ++i)
        logDropped(m_events.at(i).name, m_events.at(i).chars, why);
    if (m_everSent > m_sent)
        qWarning() << "page events:" << m_everSent - m_sent
                   << "events of the meeting that an earlier page got do not reach the page that replaced it";
    clear();
}

void MeetingTranscript::clear()
{
    if (m_notKept > 1)
        qWarning() << "page events:" << m_notKept << "events of the meeting were no longer kept for a page that loads again";
    m_events.clear();
    m_sent = 0;
    m_everSent = 0;
    m_chars = 0;
    m_notKept = 0;
}
