#pragma once
// Connections made by signature text (SIGNAL/SLOT) fail only at run time, with a warning
// that is easy to miss. checkedConnect makes the same connection, and every failure is
// logged and remembered, so a test can require that none failed.

#include <QMetaObject>
#include <QObject>
#include <QStringList>

QMetaObject::Connection checkedConnect(const QObject *sender, const char *signal, const QObject *receiver,
                                       const char *method, Qt::ConnectionType type = Qt::AutoConnection);

// "Sender::signal -> Receiver::method" for each failed connection since the last clear.
QStringList failedConnections();
void clearFailedConnections();
