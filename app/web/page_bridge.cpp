/*
 * Carries traffic between the program and the AI window's page: slots become named events for the
 * page, and the page's calls become signals, stored settings and typed text. Events that must not
 * be lost while the page is away go through sendWhenReady or the meeting transcript, which hold
 * them until PageAlreadyCreated or pageKept sets m_pageReady; others are sent at once. A
 * translation stays in m_requests from the recognised text until its answer, failure or deadline.
 * One timer serves the deadlines: armExpiry sets it for the nearest and dropExpired acts on it, so
 * a change to what waits must arm it again.
 */
#include "web/page_bridge.h"

#include "core/common.h"
#include "core/global_state.h"
#include "core/log_text.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "platform/keystroke.h"
#include "platform/launcher.h"
#include "web/download_rules.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

// The settings snapshot follows the page's PageAlreadyCreated, and a reset, after these.
constexpr int SETTINGS_EVENT_DELAY_MS = 1000;
constexpr int RESET_EVENT_DELAY_MS = 100;

const char PUSH_EVENT[] = "lorqview";
const char TRIGGER_PUSH_ACTION[] = "OpenZkUrl";
const char DPI_PUSH_ACTION[] = "DPIChange";
// Divides a translation answer into text and id: "hello@@@##7" gives "hello" and "7".
const char ANSWER_SEPARATOR[] = "@@@##";

struct DpiStep {
    unsigned dpi;
    int code;
};
// setMouseDpi looks the page's value up here; a value without a row is neither stored nor sent to
// the mouse.
constexpr DpiStep DPI_CODE_TABLE[] = {{800, 21}, {1200, 32}, {1600, 42}, {2400, 63}, {3200, 4}};

QString indentedJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString settingText(const char *key) { return QString::fromStdString(readSettingString(key)); }

QString noTranslationText()
{
    return QCoreApplication::translate("AIMain", "No translation result. Please try again.");
}

// The size of an event's arguments, for the log.
int argumentSize(const QVariantList &arguments)
{
    // Counts the arguments as text, so the number 12 adds 2; an argument that has no text form
    // adds 0.
    int size = 0;
    for (const QVariant &a : arguments)
        size += a.toString().size();
    return size;
}

} // namespace

PageBridge::PageBridge(EventSink sink, Clock clock, QObject *parent)
    : QObject(parent), m_sink(std::move(sink)), m_clock(std::move(clock)), m_expiry(new QTimer(this))
{
    // The timer fires once for the nearest deadline; dropExpired then arms it again for the next
    // one.
    m_expiry->setSingleShot(true);
    connect(m_expiry, &QTimer::timeout, this, &PageBridge::dropExpired);
    initSettingsHandlers();
}

// Wall clock time, used for timestamps and the link limit. Waiting times are measured with ticks()
// instead, because this clock can be set forward or back while an event waits.
QDateTime PageBridge::now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

void PageBridge::setTicks(Ticks ticks) { m_ticks = std::move(ticks); }

void PageBridge::setTypistSource(TypistSource source) { m_typistSource = std::move(source); }

qint64 PageBridge::ticks() const
{
    if (m_ticks)
        return m_ticks();
    // Started by the first call, so the values mean something only when compared with each other.
    // A tick source set by setTicks replaces it, and should not be changed while events wait, as
    // their times would then belong to another clock.
    static QElapsedTimer monotonic;
    if (!monotonic.isValid())
        monotonic.start();
    return monotonic.elapsed();
}

// ---- Events to the page -----------------------------------------------------------------

bool PageBridge::sendEvent(const QString &name, const QVariantList &arguments)
{
    return m_sink && m_sink(name, arguments);
}

void PageBridge::sendUpdateInfo(const QString &info) { sendEvent(QStringLiteral("SendUpdateInfo"), {info}); }

// The document stays marked as ready, so pageKept can resume delivery if the page does not leave
// after all. pageGone clears both flags, and then only PageAlreadyCreated opens delivery again.
void PageBridge::pageLeft() { m_pageReady = false; }

void PageBridge::pageGone()
{
    m_pageReady = false;
    m_documentReady = false;
}

void PageBridge::pageKept()
{
    if (m_pageReady || !m_documentReady)
        return;
    // The same document is there and listens: what waits goes out as on its first ready.
    qDebug() << "page events: the page stayed;" << m_waiting.size() << "waiting events go out";
    // The flag is set first so that events raised from now on are sent directly, and what has
    // expired is dropped before the rest goes out.
    m_pageReady = true;
    dropExpired();
    deliverWaiting();
    deliverMeeting();
}

void PageBridge::deliverWaiting()
{
    // The list is emptied before the loop, because dropping an event emits signals, and a receiver
    // may queue a new event while the loop runs. An event refused here is dropped and not queued
    // again, unlike a meeting event, which stays in its transcript.
    for (const WaitingEvent &e : std::exchange(m_waiting, {})) {
        if (!sendEvent(e.name, e.arguments))
            dropEvent(e, "the page did not take it");
        else if (e.kind == Kind::Translation)
            markDelivered(e.request);
    }
    armExpiry();
}

void PageBridge::markDelivered(quint64 request)
{
    for (Request &r : m_requests)
        if (r.number == request)
            r.delivered = true;
    // Worked out from the list and not simply set to true, so it stays right when the request is
    // no longer in the list.
    m_awaitingAnswer = awaitsAnswer();
}

bool PageBridge::awaitsAnswer() const
{
    // A request whose event still waits does not count: the page cannot answer what it has not
    // got.
    for (const Request &r : m_requests)
        if (r.delivered)
            return true;
    return false;
}

void PageBridge::checkAnswersDone()
{
    // m_awaitingAnswer remembers that an answer was due, so answersDone is emitted once when the
    // last delivered request goes, and not on later calls with nothing outstanding.
    if (!m_awaitingAnswer || awaitsAnswer())
        return;
    m_awaitingAnswer = false;
    emit answersDone();
}

void PageBridge::pageLoadFailed()
{
    if (m_waiting.isEmpty())
        return;
    qWarning() << "page events: the page's load failed;" << m_waiting.size() << "waiting events are dropped";
    // Just the queued events fail here. The meeting's events stay in their transcript for a later
    // document.
    for (const WaitingEvent &e : std::exchange(m_waiting, {}))
        dropEvent(e, "the page's load failed");
    armExpiry();
}

void PageBridge::dropEvent(const WaitingEvent &e, const char *why)
{
    qWarning().noquote() << QStringLiteral("page events: %1 of %2 characters dropped (%3)")
                                .arg(e.name)
                                .arg(argumentSize(e.arguments))
                                .arg(QLatin1String(why));
    // What follows a drop depends on the kind: a lost translation also ends its request and shows
    // the user the failure text, while other events leave a log line. The request is removed
    // before the failure is announced, so a receiver of that signal finds it gone.
    switch (e.kind) {
    case Kind::Trigger:
        qWarning() << "trigger table: the AI page did not take the matched address";
        break;
    case Kind::Translation:
        forgetRequest(e.request);
        translationFailed();
        break;
    case Kind::Other:
        break;
    }
}

void PageBridge::translationFailed() { emit SetLabelDisplayTextSignal(noTranslationText()); }

// Numbers are given out once each, so the search stops at the first match. When the request is
// already gone, nothing is removed and the check for outstanding answers still runs.
void PageBridge::forgetRequest(quint64 number)
{
    for (int i = 0; i < m_requests.size(); ++i) {
        if (m_requests.at(i).number == number) {
            m_requests.removeAt(i);
            break;
        }
    }
    checkAnswersDone();
}

void PageBridge::dropExpired()
{
    // One reading serves all three checks below, so queued events, the ended meeting and
    // unanswered requests are judged at the same moment.
    const qint64 now = ticks();
    for (int i = 0; i < m_waiting.size();) {
        // An event exactly kEventWaitMs old is still kept; it goes one tick later. The index stays
        // where it is after a removal, since the next event has moved into that place.
        if (now - m_waiting.at(i).since <= kEventWaitMs) {
            ++i;
            continue;
        }
        const WaitingEvent e = m_waiting.takeAt(i);
        dropEvent(e, "it waited for the page longer than its bound");
    }
    // A meeting's events wait while it runs, and are kept for a page that loads again; after
    // its end, within the bound.
    if (!m_meetingRunning && m_meeting.size() > 0 && now - m_meetingEndedAt > kEventWaitMs) {
        if (m_meeting.waiting() > 0)
            m_meeting.dropWaiting("it waited for the page longer than its bound after the meeting ended");
        // Needed also when nothing waited: events that were delivered are kept for a reload and
        // have to be let go as well.
        m_meeting.clear();
    }
    // A request the page got and did not answer in time: the user hears that it failed now,
    // and its answer, should it still come, is not typed.
    for (int i = 0; i < m_requests.size();) {
        const Request r = m_requests.at(i);
        // Requests not yet delivered are skipped because their queued event has its own deadline
        // above. For the others the time runs from when the user spoke, so time spent in the queue
        // counts too.
        if (!r.delivered || now - r.askedAt <= kEventWaitMs) {
            ++i;
            continue;
        }
        // Remembering the id lets answeredRequest recognise the late answer. Without it, that
        // answer would be paired with the oldest request still open and typed in the wrong place.
        settle(r.id);
        m_requests.removeAt(i);
        qWarning() << "translation: no answer within" << kEventWaitMs / 1000 << "s; a late one will not be typed";
        translationFailed();
    }
    armExpiry();
    checkAnswersDone();
}

void PageBridge::armExpiry()
{
    // -1 means that nothing has a deadline. Queued events, delivered requests and an ended meeting
    // are compared, and the earliest starting time wins, since all of them share the same waiting
    // time.
    qint64 oldest = -1;
    for (const WaitingEvent &e : m_waiting)
        oldest = oldest < 0 ? e.since : qMin(oldest, e.since);
    for (const Request &r : m_requests)
        if (r.delivered)
            oldest = oldest < 0 ? r.askedAt : qMin(oldest, r.askedAt);
    if (!m_meetingRunning && m_meeting.size() > 0)
        oldest = oldest < 0 ? m_meetingEndedAt : qMin(oldest, m_meetingEndedAt);
    if (oldest < 0) {
        m_expiry->stop();
        return;
    }
    const qint64 left = oldest + kEventWaitMs - ticks();
    // dropExpired wants the age to be greater than the bound, so one millisecond is added: with 5
    // ms left the timer runs for 6. A deadline already past gives 0 and fires as soon as the event
    // loop runs.
    m_expiry->start(int(qBound<qint64>(0, left + 1, kEventWaitMs + 1)));
}

bool PageBridge::sendWhenReady(const QString &name, const QVariantList &arguments, Kind kind, quint64 request)
{
    // With the page ready, the result tells whether it took the event. With the page away, the
    // result is true because the event was queued, and a later loss is reported through dropEvent.
    if (m_pageReady) {
        const bool sent = sendEvent(name, arguments);
        // A trigger's caller hears false and says so itself.
        if (!sent && kind != Kind::Trigger)
            dropEvent({name, arguments, kind, ticks(), request}, "the page did not take it");
        // From delivery on, the request itself carries the deadline, so the timer has to be set
        // again.
        if (sent && kind == Kind::Translation) {
            markDelivered(request);
            armExpiry();
        }
        return sent;
    }
    // Expired events leave first, so they do not use up places and push out newer ones.
    dropExpired();
    if (m_waiting.size() >= kWaitingEventLimit) {
        // Removed before dropEvent runs, since the signals sent from there may lead back into this
        // queue. The log line about the limit appears for the first loss, until PageAlreadyCreated
        // sets the count back to 0.
        const WaitingEvent dropped = m_waiting.takeFirst();
        if (m_waitingDropped++ == 0)
            qWarning() << "page events: the page is away; the oldest waiting ones are dropped (at most"
                       << kWaitingEventLimit << "wait)";
        dropEvent(dropped, "too many wait");
    }
    m_waiting.append({name, arguments, kind, ticks(), request});
    armExpiry();
    emit eventWaiting();
    return true;
}

void PageBridge::setMeetingRunning(bool running)
{
    // Each result line calls this with true, so a repeat must do nothing; otherwise every line
    // would start a new meeting and let go of the lines before it.
    if (m_meetingRunning == running)
        return;
    m_meetingRunning = running;
    qDebug() << "page events: a meeting" << (running ? "runs" : "ended");
    if (running) {
        // The timer is left as it is: if it fires for the earlier meeting's deadline, dropExpired
        // sees that a meeting runs and keeps its events.
        m_meeting.startMeeting();
        return;
    }
    // Its events stay a while: the page may have been replaced (its renderer ended) just
    // before, and the next one shows them all.
    m_meetingEndedAt = ticks();
    armExpiry();
    emit meetingEnded();
}

void PageBridge::sendMeetingEvent(const QString &name, const QVariantList &arguments)
{
    // Stored first even when the page is ready, so the order is kept behind events that still
    // wait, and a document that loads later can be given the event again.
    m_meeting.append(name, arguments);
    if (m_pageReady)
        deliverMeeting();
    // True when the page is away or the sink refused an event; the signal tells the owner that
    // something waits for a page.
    if (m_meeting.waiting() > 0) {
        armExpiry();
        emit eventWaiting();
    }
}

void PageBridge::deliverMeeting()
{
    m_meeting.deliver([this](const QString &name, const QVariantList &arguments) { return sendEvent(name, arguments); });
}

QString PageBridge::envelope(const QString &action, const QJsonObject &payload) const
{
    QJsonObject o;
    o.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    o.insert(QStringLiteral("type"), QStringLiteral("push"));
    o.insert(QStringLiteral("action"), action);
    // The machine's id, so the value is the same in each push from one computer.
    o.insert(QStringLiteral("request_id"), QString::fromUtf8(QSysInfo::machineUniqueId()));
    o.insert(QStringLiteral("timestamp"), double(now().toSecsSinceEpoch()));
    o.insert(QStringLiteral("payload"), payload);
    return indentedJson(o);
}

bool PageBridge::pushTriggerUrl(const std::string &url)
{
    QJsonObject payload;
    payload.insert(QStringLiteral("url"), QString::fromStdString(url));
    // False means that a ready page refused the address; the caller reports that case itself. True
    // can also mean queued, and a later loss is then logged under Kind::Trigger.
    return sendWhenReady(QLatin1String(PUSH_EVENT), {envelope(QLatin1String(TRIGGER_PUSH_ACTION), payload)},
                         Kind::Trigger);
}

void PageBridge::slot_DPIChange(int iDPI)
{
    QJsonObject payload;
    payload.insert(QStringLiteral("DPI"), iDPI);
    // Sent without queueing: if the page is away, this event is lost, but the settings snapshot
    // sent after PageAlreadyCreated holds the stored DPI.
    sendEvent(QLatin1String(PUSH_EVENT), {envelope(QLatin1String(DPI_PUSH_ACTION), payload)});
}

void PageBridge::pushSpeechSettings()
{
    // The snapshot is read from the stored settings when it is sent, so changes made during the
    // delay before it are included.
    QJsonObject o;
    o.insert(QStringLiteral("type"), settingText(SettingKey::WorkMode));
    // Two settings share one field, joined by "@@": "cn" and "x" give "cn@@x".
    o.insert(QStringLiteral("inputValue"),
             settingText(SettingKey::LanguageInput) + QStringLiteral("@@") + settingText(SettingKey::LanguageAccent));
    // Sent as the text "1" or "0", the form setSpeechInputSettings reads back; the other switches
    // below are JSON booleans.
    o.insert(QStringLiteral("isCut"), readSettingBool(SettingKey::RidPunctuation) ? QStringLiteral("1") : QStringLiteral("0"));
    o.insert(QStringLiteral("value2"), settingText(SettingKey::TransLanguageFrom));
    o.insert(QStringLiteral("valueLeft"), settingText(SettingKey::TransLanguageInput));
    o.insert(QStringLiteral("valueRight"), settingText(SettingKey::TransLanguageTo));
    o.insert(QStringLiteral("dpi"), settingText(SettingKey::MouseDpi));
    o.insert(QStringLiteral("mKey"), settingText(SettingKey::MKeyFunction));
    o.insert(QStringLiteral("mkeyUrl"), settingText(SettingKey::MKeyUrl));
    o.insert(QStringLiteral("mkeySpeech"), settingText(SettingKey::MKeySearchEngine));
    o.insert(QStringLiteral("captureScreenShortCut"), readSettingBool(SettingKey::CaptureShortcut));
    o.insert(QStringLiteral("autoAICreate"), readSettingBool(SettingKey::AutoAiCreate));
    o.insert(QStringLiteral("meetingAudioLanguage"), settingText(SettingKey::MeetingAudioLanguage));
    o.insert(QStringLiteral("meetingIsTrans"), readSettingBool(SettingKey::MeetingIsTrans));
    o.insert(QStringLiteral("meetingTransLanguage"), settingText(SettingKey::MeetingTransLanguage));
    o.insert(QStringLiteral("meetingIsDistinguishRoles"), readSettingBool(SettingKey::MeetingDistinguishRoles));
    o.insert(QStringLiteral("meetingMicrophone"), settingText(SettingKey::MeetingMicrophone));
    o.insert(QStringLiteral("lang"), settingText(SettingKey::UiLanguage));
    sendEvent(QStringLiteral("EchoSpeehSettings"), {indentedJson(o)});
}

void PageBridge::OnReceiveTransResultSlot(string text)
{
    // What the user said stays out of the log: its size only.
    qDebug() << "OnReceiveTransResultSlot: recognised text of" << text.size() << "bytes";
    // Each early return below shows its own message and leaves no request behind, so nothing waits
    // for an answer that cannot come.
    if (text.empty()) {
        emit SetLabelDisplayTextSignal(QCoreApplication::translate("AIMain", "No recognition result was obtained. Please try again."));
        return;
    }
    const QString input = settingText(SettingKey::TransLanguageInput);
    const QString from = settingText(SettingKey::TransLanguageFrom);
    const QString to = settingText(SettingKey::TransLanguageTo);
    if (input.isEmpty()) {
        emit SetLabelDisplayTextSignal(QCoreApplication::translate("AIMain", "Please select the source language."));
        return;
    }
    if (to.isEmpty()) {
        emit SetLabelDisplayTextSignal(QCoreApplication::translate("AIMain", "Please select the target language."));
        return;
    }
    qDebug().noquote() << "translation languages: from" << languageForLog(from) << "to" << languageForLog(to);
    // An empty source language never matches here, as an empty target has already returned; it
    // gets its default further down.
    if (from == to) {
        // Nothing to translate: typed as the answer would be.
        const Typist typist = m_typistSource ? m_typistSource() : Typist();
        if (typist)
            typist(text);
        else
            typeUtf8Text(text);
        return;
    }
    // Applied after the comparison above, and to the source alone: an empty source is sent as "cn"
    // and "id" as "ms", while the target goes out as stored.
    QString source = from.isEmpty() ? QStringLiteral("cn") : from;
    if (source == QLatin1String("id"))
        source = QStringLiteral("ms");
    // The timestamp is sent along and also serves as the request's id, which the page may echo in
    // its answer.
    const QString timestamp = now().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    const QString recognized = QString::fromStdString(text);
    qDebug().noquote() << QStringLiteral("sendTranslateRequest: %1 characters|%2|%3|%4")
                              .arg(recognized.size())
                              .arg(languageForLog(source), languageForLog(to), timestamp);
    // Each request keeps where it was asked: its answer is typed there, whatever was asked
    // after it.
    const quint64 number = ++m_lastRequest;
    // Makes room by failing the oldest request. If the page has it, its id is remembered so a late
    // answer is not typed; if not, its queued event is removed so that the page is never asked.
    if (m_requests.size() >= kWaitingEventLimit) {
        const Request oldest = m_requests.takeFirst();
        if (oldest.delivered)
            settle(oldest.id);
        for (int i = 0; i < m_waiting.size(); ++i) {
            if (m_waiting.at(i).kind == Kind::Translation && m_waiting.at(i).request == oldest.number) {
                m_waiting.removeAt(i);
                break;
            }
        }
        qWarning() << "translation: more than" << kWaitingEventLimit << "requests unanswered; the oldest fails";
        translationFailed();
    }
    // Must come before the send: a successful send looks the request up by number to mark it
    // delivered, and a failed one looks it up to remove it. The typist is fetched now, while the
    // place where the user spoke is still current.
    m_requests.append({number, ticks(), false, timestamp, m_typistSource ? m_typistSource() : Typist()});
    sendWhenReady(QStringLiteral("sendTranslateRequest"), {recognized, source, to, timestamp}, Kind::Translation,
                  number);
}

void PageBridge::OnReceiveAIResultSlot(string text)
{
    qDebug() << "OnReceiveAIResultSlot: AI answer of" << text.size() << "bytes";
    // Queued when the page is away, like a translation, but without a request: if it is dropped,
    // just the log tells.
    sendWhenReady(QStringLiteral("aiWordChanged"), {QString::fromStdString(text)});
}

void PageBridge::OnMeetingOperate2AIMainSlot(QJsonObject obj)
{
    if (obj.isEmpty() || !obj.contains(QLatin1String("record_op")))
        return;
    // A value that is not a number counts as 0 and takes the branch that sends the status without
    // an argument.
    const int op = obj.value(QLatin1String("record_op")).toInt(0);
    if (op == 1 || op == 2) {
        // The state changes before the event is stored. On a start, the old meeting's delivered
        // events are let go first; the other way round, a start event the page had already taken
        // would be let go with them and be missing after a reload.
        setMeetingRunning(op == 1);
        sendMeetingEvent(QStringLiteral("EchoMeetingRecordingStatus"), {op});
    } else {
        sendMeetingEvent(QStringLiteral("EchoMeetingRecordingStatus"), {});
    }
}

void PageBridge::OnMeetingResult2AIMainSlot(QJsonObject obj)
{
    if (obj.isEmpty())
        return;
    // Lines come only while the meeting runs, whatever told (or did not tell) its start.
    setMeetingRunning(true);
    sendMeetingEvent(QStringLiteral("EchoMeetingResult"), {indentedJson(obj)});
}

// Not queued: a jump asked for while the page is away is not repeated later.
void PageBridge::slot_menu_jump(int iType) { sendEvent(QStringLiteral("MenuJump"), {iType}); }

// ---- Methods of the page ----------------------------------------------------------------

void PageBridge::onInvokeMethod(int, qlonglong, QString method, QVariantList arguments)
{
    using Call = void (*)(PageBridge *, const QVariantList &);
    // count is the exact number of arguments; the calls index their list without checking, so it
    // must match what they read.
    struct Method {
        const char *name;
        int count;
        Call call;
    };
    // Each entry copies its arguments into plain values and queues the real work, so the page's
    // call returns before a handler runs. The bridge is the context object, so calls still queued
    // when it is destroyed are discarded. A new method needs its name, its count and such a queued
    // call.
    static const Method METHODS[] = {
        {"sendTranslateResult", 1, [](PageBridge *w, const QVariantList &a) {
             const QString res = a.at(0).toString();
             QMetaObject::invokeMethod(w, [w, res] { w->sendTranslateResult(res); }, Qt::QueuedConnection);
         }},
        {"sendsettings", 1, [](PageBridge *w, const QVariantList &a) {
             const QJsonValue value = QJsonValue::fromVariant(a.at(0));
             QMetaObject::invokeMethod(w, [w, value] { w->sendsettings(value); }, Qt::QueuedConnection);
         }},
        {"sendDownloadData", 2, [](PageBridge *w, const QVariantList &a) {
             const QString type = a.at(0).toString(), content = a.at(1).toString();
             QMetaObject::invokeMethod(w, [w, type, content] { emit w->downloadDataRequested(type, content); },
                                       Qt::QueuedConnection);
         }},
        {"OnReceiveSNRequest", 1, [](PageBridge *w, const QVariantList &a) {
             const int value = a.at(0).toInt();
             QMetaObject::invokeMethod(w, [w, value] { w->OnReceiveSNRequest(value); }, Qt::QueuedConnection);
         }},
        {"PageAlreadyCreated", 1, [](PageBridge *w, const QVariantList &a) {
             const QString text = a.at(0).toString();
             QMetaObject::invokeMethod(w, [w, text] { w->PageAlreadyCreated(text); }, Qt::QueuedConnection);
         }},
        {"SendNavWebUrl", 2, [](PageBridge *w, const QVariantList &a) {
             const int type = a.at(0).toInt();
             const QString text = a.at(1).toString();
             QMetaObject::invokeMethod(w, [w, type, text] { w->SendNavWebUrl(type, text); }, Qt::QueuedConnection);
         }},
        {"sendUpSoftWare", 1, [](PageBridge *w, const QVariantList &a) {
             const QString text = a.at(0).toString();
             QMetaObject::invokeMethod(w, [w, text] { w->sendUpSoftWare(text); }, Qt::QueuedConnection);
         }},
        {"OnReceiveResetQuest", 1, [](PageBridge *w, const QVariantList &a) {
             const int value = a.at(0).toInt();
             QMetaObject::invokeMethod(w, [w, value] { w->OnReceiveResetQuest(value); }, Qt::QueuedConnection);
         }},
        {"SendMeetingOperateRequest", 1, [](PageBridge *w, const QVariantList &a) {
             const QJsonValue value = QJsonValue::fromVariant(a.at(0));
             QMetaObject::invokeMethod(w, [w, value] { w->SendMeetingOperateRequest(value); }, Qt::QueuedConnection);
         }},
        {"SendTurvellaResult", 1, [](PageBridge *w, const QVariantList &a) {
             const QString text = a.at(0).toString();
             QMetaObject::invokeMethod(w, [w, text] { w->SendTurvellaResult(text); }, Qt::QueuedConnection);
         }},
        {"sendDownloadBase64", 3, [](PageBridge *w, const QVariantList &a) {
             const QString name = a.at(0).toString(), suffix = a.at(1).toString(), data = a.at(2).toString();
             QMetaObject::invokeMethod(w, [w, name, suffix, data] { emit w->downloadBase64Requested(name, suffix, data); },
                                       Qt::QueuedConnection);
         }},
    };
    // Only names of the table reach the log; anything else the page sends is counted.
    for (const Method &m : METHODS) {
        if (method != QLatin1String(m.name))
            continue;
        qDebug().noquote() << "onInvokeMethod:" << m.name << "with" << arguments.size() << "arguments";
        // A known method with the wrong number of arguments is logged above and otherwise ignored;
        // the page gets no error.
        if (arguments.size() == m.count)
            m.call(this, arguments);
        return;
    }
    qDebug() << "onInvokeMethod: an unknown method name of" << method.size() << "characters";
}

void PageBridge::initSettingsHandlers()
{
    // The keys are the "type" values the page sends. "1" and "2" are also the work modes that
    // their handlers store.
    m_settingsHandlers.insert(QStringLiteral("2"), [this](const QJsonObject &o) { setTranslateSettings(o); });
    m_settingsHandlers.insert(QStringLiteral("1"), [this](const QJsonObject &o) { setSpeechInputSettings(o); });
    m_settingsHandlers.insert(QStringLiteral("dpi"), [this](const QJsonObject &o) { setMouseDpi(o); });
    m_settingsHandlers.insert(QStringLiteral("mKey"), [this](const QJsonObject &o) { setMKeySettings(o); });
    m_settingsHandlers.insert(QStringLiteral("captureScreenShortCut"),
                              [this](const QJsonObject &o) { setCaptureShortcut(o); });
    m_settingsHandlers.insert(QStringLiteral("autoAICreate"), [this](const QJsonObject &o) { setAutoAiCreate(o); });
    m_settingsHandlers.insert(QStringLiteral("meeting"), [this](const QJsonObject &o) { setMeetingSettings(o); });
    m_settingsHandlers.insert(QStringLiteral("lang"), [this](const QJsonObject &o) { setUiLanguage(o); });
}

namespace {
// Writes the key's text when it is a non-empty string.
void storeNonEmpty(const QJsonObject &o, const char *key, const char *setting)
{
    // A missing key or a value that is not text gives an empty string, so the stored setting
    // stays.
    const QString value = o.value(QLatin1String(key)).toString();
    if (!value.isEmpty())
        writeSettingString(setting, value.toStdString());
}
void storeBoolIfPresent(const QJsonObject &o, const char *key, const char *setting)
{
    // A missing key leaves the setting alone; a value that is present but not a JSON boolean is
    // stored as false.
    if (o.contains(QLatin1String(key)))
        writeSettingBool(setting, o.value(QLatin1String(key)).toBool(false));
}
} // namespace

void PageBridge::sendsettings(QJsonValue value)
{
    if (value.isNull() || value.isUndefined())
        return;
    // A value that is not an object turns into an empty one and fails the "type" check.
    const QJsonObject o = value.toObject();
    if (!o.contains(QLatin1String("type")))
        return;
    // Emitted before the handler stores anything, and also for types without a handler. A receiver
    // should take the new values from the signal, since the stored settings may still be the old
    // ones.
    emit SendSetting2MainMenuSignal(value);
    const auto handler = m_settingsHandlers.constFind(o.value(QLatin1String("type")).toString());
    if (handler != m_settingsHandlers.constEnd())
        (*handler)(o);
}

void PageBridge::setSpeechInputSettings(const QJsonObject &o)
{
    // The mode and its languages are stored before SendWorkmodeSignal, so a receiver that reads
    // the settings finds the new values.
    writeSettingString(SettingKey::WorkMode, "1");
    storeNonEmpty(o, "language", SettingKey::LanguageInput);
    storeNonEmpty(o, "accent", SettingKey::LanguageAccent);
    // Compared as text: "1" turns it on, while the number 1 or a boolean has no text here and
    // turns it off.
    if (o.contains(QLatin1String("isCut")))
        writeSettingBool(SettingKey::RidPunctuation, o.value(QLatin1String("isCut")).toString() == QLatin1String("1"));
    emit SendWorkmodeSignal("1");
}

void PageBridge::setTranslateSettings(const QJsonObject &o)
{
    writeSettingString(SettingKey::WorkMode, "2");
    storeNonEmpty(o, "language", SettingKey::TransLanguageInput);
    // The three languages are independent, and one that is missing or empty keeps its stored
    // value, so the page may send just what changed.
    storeNonEmpty(o, "languagefrom", SettingKey::TransLanguageFrom);
    storeNonEmpty(o, "languageto", SettingKey::TransLanguageTo);
    emit SendWorkmodeSignal("2");
}

void PageBridge::setMouseDpi(const QJsonObject &o)
{
    if (!o.contains(QLatin1String("data")))
        return;
    const QJsonValue data = o.value(QLatin1String("data"));
    const QString text = data.toString();
    if (text.isEmpty()) {
        qDebug() << "mouse dpi error: no text but"
                 << (data.isObject() ? "an object" : data.isArray() ? "an array" : data.isBool() ? "a boolean"
                     : data.isDouble() ? "a number" : data.isNull() ? "null" : "an empty text");
        return;
    }
    bool ok = false;
    unsigned dpi = text.toUInt(&ok, 10);
    // Text such as "80x" becomes 0, which matches no row, so the request ends without effect.
    if (!ok)
        dpi = 0;
    for (const DpiStep &step : DPI_CODE_TABLE) {
        if (step.dpi == dpi) {
            // Stored as the DPI and sent as the code: "1600" is saved as "1600" while the mouse is
            // sent 42.
            writeSettingString(SettingKey::MouseDpi, std::to_string(dpi));
            emit SendWriteDPIRequest(step.code);
            return;
        }
    }
}

void PageBridge::setMKeySettings(const QJsonObject &o)
{
    // Each part is stored by itself, and an empty one cannot clear what was stored before.
    storeNonEmpty(o, "data", SettingKey::MKeyFunction);
    storeNonEmpty(o, "mkeyUrl", SettingKey::MKeyUrl);
    storeNonEmpty(o, "mkeySpeech", SettingKey::MKeySearchEngine);
}

void PageBridge::setCaptureShortcut(const QJsonObject &o) { storeBoolIfPresent(o, "data", SettingKey::CaptureShortcut); }

void PageBridge::setAutoAiCreate(const QJsonObject &o) { storeBoolIfPresent(o, "data", SettingKey::AutoAiCreate); }

void PageBridge::setMeetingSettings(const QJsonObject &o)
{
    storeNonEmpty(o, "meetingAudioLanguage", SettingKey::MeetingAudioLanguage);
    storeBoolIfPresent(o, "meetingIsTrans", SettingKey::MeetingIsTrans);
    // An empty text is stored here, and for the microphone below, so the page can clear these two;
    // the audio language above keeps its old value instead.
    if (o.contains(QLatin1String("meetingTransLanguage")))
        writeSettingString(SettingKey::MeetingTransLanguage,
                           o.value(QLatin1String("meetingTransLanguage")).toString().toStdString());
    storeBoolIfPresent(o, "meetingIsDistinguishRoles", SettingKey::MeetingDistinguishRoles);
    if (o.contains(QLatin1String("meetingMicrophone")))
        writeSettingString(SettingKey::MeetingMicrophone,
                           o.value(QLatin1String("meetingMicrophone")).toString().toStdString());
}

void PageBridge::setUiLanguage(const QJsonObject &o)
{
    const QString value = o.value(QLatin1String("data")).toString();
    if (value.isEmpty())
        return;
    writeSettingString(SettingKey::UiLanguage, value.toStdString());
    emit uiLanguageChanged(value);
}

void PageBridge::settle(const QString &id)
{
    // The list holds the most recent ids up to its limit. An id that has fallen out is no longer
    // recognised, and its answer would be paired by order.
    m_settledIds.append(id);
    if (m_settledIds.size() > kSettledIdLimit)
        m_settledIds.removeFirst();
}

int PageBridge::answeredRequest(const QString &id) const
{
    // The page may echo the request's timestamp as the answer's id: that request, then.
    if (!id.isEmpty()) {
        // Requests not yet delivered are passed over even when the id fits. With delivered
        // requests "a" and "b", an answer with id "b" gives index 1, and one with an unknown id
        // gives index 0.
        for (int i = 0; i < m_requests.size(); ++i)
            if (m_requests.at(i).delivered && m_requests.at(i).id == id)
                return i;
        // A repeat of an echoed id, or a late answer, answers a request already settled.
        if (m_settledIds.contains(id))
            return -1;
    }
    // Otherwise the page answers in order: the oldest request it got.
    for (int i = 0; i < m_requests.size(); ++i)
        if (m_requests.at(i).delivered)
            return i;
    return -1;
}

void PageBridge::sendTranslateResult(QString res)
{
    qDebug() << "sendTranslateResult: answer of" << res.size() << "characters";
    // Parts after the second are ignored, so a separator inside the translation would end the text
    // there.
    const QStringList parts = res.split(QLatin1String(ANSWER_SEPARATOR), Qt::KeepEmptyParts, Qt::CaseSensitive);
    // An empty answer, or one without the separator, holds no translation.
    const bool wellFormed = !res.isEmpty() && parts.size() >= 2;
    const QString text = wellFormed ? parts.at(0) : QString();
    const QString id = wellFormed ? parts.at(1) : QString();
    // Before the pairing, so that a request past its deadline fails now and cannot take this
    // answer.
    dropExpired();
    // Whatever it holds, the answer takes its own request off, so the next answer is paired
    // with the next request.
    const int at = answeredRequest(id);
    if (at < 0) {
        qWarning() << "translation: an answer of" << text.size()
                   << "characters to no current request (late, repeated or unknown); not typed";
        // A malformed answer is reported to the user even without a request; a well-formed one
        // that comes too late stays silent.
        if (!wellFormed)
            translationFailed();
        return;
    }
    // Taken out before anything is typed or emitted, so the same request cannot be answered twice.
    // The copy keeps the typist alive for the steps below.
    const Request answered = m_requests.takeAt(at);
    armExpiry();
    checkAnswersDone();
    // Remembered only when the page really echoed this id; a second answer with it then finds no
    // request.
    if (!id.isEmpty() && id == answered.id)
        settle(id);
    // A spoken sentence translates to a few hundred characters; anything far longer is not an
    // answer to type into the user's window key by key.
    constexpr int kMaxTypedTranslation = 4096;
    // An answer paired by the id it echoes is its request's own, never a repeat.
    const bool repeated = wellFormed && id == m_lastAnswerId && id != answered.id;
    // Updated after the comparison, which needs the id of the answer before.
    if (wellFormed)
        m_lastAnswerId = id;
    if (!wellFormed || text.isEmpty()) {
        qWarning() << "translation: the page answered without a translation";
        translationFailed();
    } else if (repeated) {
        qWarning() << "translation: the same answer again; not typed";
        // The request has already been taken off, so the user has to be told that it ends without
        // a text.
        translationFailed();
    } else if (text.size() > kMaxTypedTranslation) {
        qWarning() << "translation answer of" << text.size() << "characters not typed (over"
                   << kMaxTypedTranslation << ")";
        translationFailed();
    } else if (answered.typist) {
        // Types where the user was when this request was made; typeUtf8Text is used when no typist
        // was available then.
        answered.typist(text.toStdString());
    } else {
        typeUtf8Text(text.toStdString());
    }
}

void PageBridge::sendUpSoftWare(QString content)
{
    qDebug() << "sendUpSoftWare: content of" << content.size() << "characters";
    emit UpdateSoftwareSignal(content);
}

void PageBridge::OnReceiveSNRequest(int)
{
    QJsonObject o;
    o.insert(QStringLiteral("sn"), settingText(SettingKey::DeviceSerialNumber));
    o.insert(QStringLiteral("connected"), isDeviceConnected());
    const QString text = indentedJson(o);
    qDebug().noquote() << ", SendSnRequest=" + text;
    // A direct reply to the page's own request, so it is not queued when the sink refuses it.
    sendEvent(QStringLiteral("EchoSnRequest"), {text});
}

void PageBridge::PageAlreadyCreated(QString)
{
    // Skipped when the page is already ready: a repeated announcement from the same document must
    // not fail its open requests or send the meeting again.
    if (!m_pageReady) {
        // A page that started over never answers what its predecessor was asked.
        for (int i = 0; i < m_requests.size();) {
            // Requests not yet delivered stay; their events are still queued and go to the new
            // page below.
            if (!m_requests.at(i).delivered) {
                ++i;
                continue;
            }
            // Removed without settling the id, as the document that could have answered is gone.
            m_requests.removeAt(i);
            qWarning() << "translation: the page started over before it answered a request";
            translationFailed();
        }
        checkAnswersDone();
        // A new document: it shows none of the meeting yet.
        m_meeting.documentReplaced();
    }
    // Both flags come first, then the expiry, so stale events are gone before delivery. Queued
    // events go out ahead of the meeting's, and pageReady follows when both have been tried.
    m_pageReady = true;
    m_documentReady = true;
    dropExpired();
    if (!m_waiting.isEmpty() || m_meeting.waiting() > 0)
        qDebug() << "page ready:" << m_waiting.size() << "waiting events and" << m_meeting.waiting()
                 << "of the meeting go out," << m_waitingDropped << "were dropped";
    deliverWaiting();
    deliverMeeting();
    // The next time the page is away, the first event lost to the limit is logged again.
    m_waitingDropped = 0;
    emit pageReady();
    QTimer::singleShot(SETTINGS_EVENT_DELAY_MS, this, [this] { pushSpeechSettings(); });
}

void PageBridge::OnReceiveResetQuest(int value)
{
    qDebug() << "OnReceiveResetQuest = " << value;
    // The defaults are written first, because the snapshot below reads the stored settings when
    // its timer fires. The reload is requested after the snapshot has been sent.
    writeSettingDefaults(RESET_DEFAULTS);
    emit uiLanguageChanged(QStringLiteral("zh"));
    QTimer::singleShot(RESET_EVENT_DELAY_MS, this, [this] {
        pushSpeechSettings();
        emit reloadRequested();
    });
}

void PageBridge::SendNavWebUrl(int type, QString text)
{
    if (text.isEmpty())
        return;
    // A search text is the user's: its length only.
    qDebug() << "SendNavWebUrl: type" << type << "with" << text.size() << "characters";
    // Page links open windows of the system's browser: a page that opens them in a loop must
    // not flood the desktop.
    switch (m_openLimit.take(now().toMSecsSinceEpoch())) {
    // Both kinds of links pass this limit, the web search too. The first one dropped in a burst is
    // logged and the others are dropped in silence.
    case BurstLimit::Allowed:
        break;
    case BurstLimit::FirstDropped:
        qWarning() << "the page opens links faster than" << OPENS_PER_SECOND
                   << "a second; the rest are dropped until it slows down";
        return;
    case BurstLimit::Dropped:
        return;
    }
    if (type == 1) {
        const bool web = text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
        // An address with another scheme never reaches the launcher. It and a failed launch give
        // the page the same message.
        if (!web || !launcher()->openUrl(QUrl(text, QUrl::TolerantMode)))
            sendEvent(QStringLiteral("ErrorMsg2Web"), {QCoreApplication::translate("AIMain", "The link failed to open. Please try again.")});
        return;
    }
    // The text is the value of "wd", whatever it holds ('&', '#', '%', '+').
    launcher()->openUrl(QUrl(WEB_SEARCH_PREFIX + percentEncodedValue(text), QUrl::StrictMode));
}

void PageBridge::SendTurvellaResult(QString strJson)
{
    qDebug() << "SendTurvellaResult:" << strJson.size() << "characters";
    // Text that is not a JSON object gives an empty object, which ends at the check below.
    const QJsonObject o = QJsonDocument::fromJson(strJson.toUtf8()).object();
    if (!o.contains(QLatin1String("State")))
        return;
    const int state = o.value(QLatin1String("State")).toInt(0);
    // The state is one byte of the command; 0 and 1 are not states the page may set.
    if (state < 2 || state > 255) {
        // 0 and 1 are ignored in silence; a value such as 256 is logged, since it does not fit the
        // byte.
        if (state != 0 && state != 1)
            qWarning() << "SendTurvellaResult: state out of range dropped:" << state;
        return;
    }
    emit SendWriteData2MouseSignal(3, 97, state);
}

void PageBridge::SendMeetingOperateRequest(QJsonValue json)
{
    if (json.isNull() || json.isUndefined())
        return;
    // The page passes JSON as text, such as {"op_id":5}; a value of another type gives an empty
    // object and stops at the op_id check.
    const QJsonObject o =
        json.isString() ? QJsonDocument::fromJson(json.toString().toUtf8()).object() : QJsonObject();
    // The request of an export holds the meeting's text: the operation and the size only.
    const QString text = json.toString();
    if (!o.contains(QLatin1String("op_id"))) {
        qDebug() << "SendMeetingOperateRequest: no op_id in" << text.size() << "characters";
        return;
    }
    qDebug() << "SendMeetingOperateRequest: op_id" << o.value(QLatin1String("op_id")).toInt(0) << "in"
             << text.size() << "characters";
    struct Operation {
        int op;
        int command;
    };
    // Pairs the page's operation with the command for the mouse: operation 5 sends 81. Operation 3
    // has no row and is handled after the loop.
    static const Operation OPERATIONS[] = {{1, 42}, {2, 43}, {4, 82}, {5, 81}};
    const int op = o.value(QLatin1String("op_id")).toInt(0);
    for (const Operation &operation : OPERATIONS) {
        if (operation.op == op) {
            // The page starts (5) and ends (2, 4) the meeting's transcription as the mouse does.
            if (op == 5 || op == 2 || op == 4)
                setMeetingRunning(op == 5);
            // The meeting's state is already changed at this point, so receivers of these two
            // signals see the new one. Operation 1 sends both without changing it.
            emit MeetingOperate2MainMenuSignal(op);
            emit SendWriteData2MouseSignal(3, operation.command, 0);
            return;
        }
    }
    // The export gets the whole object, since its receiver needs more than the operation; other
    // unknown numbers end here without effect.
    if (op == 3)
        emit meetingExportRequested(o);
}
