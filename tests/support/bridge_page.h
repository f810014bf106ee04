#pragma once
// Drives the stand-in front-end page (tests/support/frontend/) shown in an AI window's view:
// runs script in it and calls the page's bridge methods, collecting the events the program
// sent back to the page.

#include "web/aimain.h"
#include "web/cefviewwidget.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>

// The script's result; invalid when it did not finish within 20 s. A result that comes later
// finds the state it writes still there.
inline QVariant pageScript(AIMain *w, const QString &script)
{
    struct Outcome {
        bool done = false;
        QVariant result;
    };
    const auto outcome = std::make_shared<Outcome>();
    w->view()->runJavaScript(script, [outcome](const QVariant &r) {
        outcome->result = r;
        outcome->done = true;
    });
    if (!QTest::qWaitFor([&] { return outcome->done; }, 20000))
        return QVariant();
    return outcome->result;
}

// Calls the page method with the arguments (JavaScript source), then waits until every call
// made so far has run: a marker call answers with an event, in call order. Returns the events
// received since the last take. With no name: only the events sent so far.
inline QJsonArray pageCall(AIMain *w, const QString &name = QString(), const QString &arguments = QString())
{
    if (!name.isEmpty())
        pageScript(w, QString("harness.call('%1'%2%3)").arg(name, arguments.isEmpty() ? "" : ", ", arguments));
    pageScript(w, "harness.call('OnReceiveSNRequest', 0)");
    QJsonArray events;
    const bool answered = QTest::qWaitFor(
        [&] {
            const QJsonArray more = QJsonDocument::fromJson(pageScript(w, "harness.take()").toString().toUtf8()).array();
            for (const QJsonValue &e : more)
                events.append(e);
            return !events.isEmpty() && events.last().toArray().at(0).toString() == "EchoSnRequest";
        },
        20000);
    if (answered)
        events.removeLast();
    return events;
}

// The stand-in page says it is ready (PageAlreadyCreated), as the front-end does once it is
// up; events that waited for it come at once, the settings snapshot a second later. Collects
// the events until the snapshot into `events` (the snapshot last); false when it did not come.
inline bool pageSaysReady(AIMain *w, QJsonArray *events = nullptr)
{
    pageScript(w, "harness.call('PageAlreadyCreated', '')");
    QJsonArray got;
    const bool snapshot = QTest::qWaitFor(
        [&] {
            const QJsonArray more = QJsonDocument::fromJson(pageScript(w, "harness.take()").toString().toUtf8()).array();
            for (const QJsonValue &e : more)
                got.append(e);
            return !got.isEmpty() && got.last().toArray().at(0).toString() == "EchoSpeehSettings";
        },
        20000);
    if (events)
        *events = got;
    return snapshot;
}
