#pragma once
// Records every Qt message (debug lines and warnings) of the process, from any thread, for
// tests that check what was logged. install() once, in initTestCase.

#include <QString>
#include <QStringList>

#include <mutex>
#include <utility>

class MessageLog {
public:
    static void install() { qInstallMessageHandler(record); }
    // The messages since the last take.
    static QStringList take()
    {
        std::lock_guard<std::mutex> l(lock());
        return std::exchange(messages(), {});
    }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        std::lock_guard<std::mutex> l(lock());
        messages() << message;
    }
    static std::mutex &lock()
    {
        static std::mutex m;
        return m;
    }
    static QStringList &messages()
    {
        static QStringList list;
        return list;
    }
};
