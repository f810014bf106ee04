#pragma once
// Records the debug lines of one logging category (switched on while it lives), from any
// thread, in order. A test waits for a line that has been written, however long ago, instead
// of polling for a state that may already have passed. One at a time; other messages go on
// to the handler that was installed before.

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QTest>

#include <mutex>

class TraceLog {
public:
    explicit TraceLog(const QString &category) : m_category(category.toUtf8())
    {
        {
            std::lock_guard<std::mutex> l(lock());
            instance() = this;
        }
        m_previous = qInstallMessageHandler(record);
        QLoggingCategory::setFilterRules(category + QStringLiteral(".debug=true"));
    }
    ~TraceLog()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(m_previous);
        std::lock_guard<std::mutex> l(lock()); // a line being written on another thread ends first
        instance() = nullptr;
    }
    TraceLog(const TraceLog &) = delete;
    TraceLog &operator=(const TraceLog &) = delete;

    QStringList lines() const
    {
        std::lock_guard<std::mutex> l(lock());
        return m_lines;
    }
    int count(const QString &line) const { return lines().count(line); }
    // True once the lines hold `sequence` in this order (others may come between), counted
    // from the index `from` on.
    bool holds(const QStringList &sequence, int from = 0) const
    {
        const QStringList all = lines();
        int next = 0;
        for (int i = from; i < all.size() && next < sequence.size(); ++i)
            next += all.at(i) == sequence.at(next) ? 1 : 0;
        return next == sequence.size();
    }
    // Serves events until the lines hold `sequence` (see holds), at most timeoutMs.
    bool waitFor(const QStringList &sequence, int from = 0, int timeoutMs = 30000) const
    {
        return QTest::qWaitFor([&] { return holds(sequence, from); }, timeoutMs);
    }
    int size() const
    {
        std::lock_guard<std::mutex> l(lock());
        return m_lines.size();
    }

private:
    static TraceLog *&instance()
    {
        static TraceLog *current = nullptr;
        return current;
    }
    static std::mutex &lock()
    {
        static std::mutex m;
        return m;
    }
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtMessageHandler previous = nullptr;
        {
            std::lock_guard<std::mutex> l(lock());
            TraceLog *log = instance();
            if (!log)
                return;
            if (context.category && log->m_category == context.category) {
                log->m_lines << message;
                return;
            }
            previous = log->m_previous;
        }
        if (previous)
            previous(type, context, message);
    }

    const QByteArray m_category;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};
