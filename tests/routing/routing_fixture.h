#pragma once
// What the controller routing tests share: a clean start for each controller, and reports
// of the scripted receiver.

#include "checked_connect.h"
#include "fake_hidapi.h"
#include "global_state.h"
#include "settings.h"
#include "track_cursor_widget.h"

#include <QByteArray>
#include <QFile>

namespace routingtest {

// No settings file, no connection failures, no flags, no toast, no receiver.
inline void resetControllerState()
{
    QFile::remove(dataFilePath("setting.ini"));
    clearFailedConnections();
    resetGlobalState();
    TrackCursorWidget::resetInstance();
    fakehid::reset();
}

// One SBC frame as the receiver sends it, after the report number.
inline QByteArray sbcReport(const QByteArray &frame) { return QByteArray(1, '\x05') + frame; }

inline void push(const QByteArray &report) { fakehid::pushReport(fakehid::Bytes(report.begin(), report.end())); }

} // namespace routingtest
