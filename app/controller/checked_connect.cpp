/*
 * Makes signature-text connections and records each failure in a process-wide list, which a mutex
 * guards for callers on any thread.
 */
#include "controller/checked_connect.h"

#include <QDebug>
#include <QMutex>

namespace {
QMutex g_mutex;
QStringList g_failed;

QString describe(const QObject *object, const char *member)
{
    const QString cls = object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("(null)");
    // Skip the SIGNAL/SLOT code digit.
    const QString name = member && *member ? QString::fromLatin1(member + 1) : QStringLiteral("(none)");
    // For a QPushButton and "2clicked()" this gives "QPushButton::clicked()".
    return cls + QStringLiteral("::") + name;
}
} // namespace

QMetaObject::Connection checkedConnect(const QObject *sender, const char *signal, const QObject *receiver,
                                       const char *method, Qt::ConnectionType type)
{
    QMetaObject::Connection c;
    // A null argument leaves c default-constructed, which tests false, so it is reported like a
    // refused connection.
    if (sender && receiver && signal && method)
        c = QObject::connect(sender, signal, receiver, method, type);
    if (!c) {
        const QString what = describe(sender, signal) + QStringLiteral(" -> ") + describe(receiver, method);
        qWarning().noquote() << "connection failed:" << what;
        // Locked only after logging: a message handler that calls failedConnections() would
        // otherwise deadlock on this non-recursive mutex.
        QMutexLocker lock(&g_mutex);
        g_failed << what;
    }
    return c;
}

QStringList failedConnections()
{
    QMutexLocker lock(&g_mutex);
    return g_failed;
}

void clearFailedConnections()
{
    QMutexLocker lock(&g_mutex);
    g_failed.clear();
}
