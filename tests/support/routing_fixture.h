#pragma once
// What the controller routing tests share: a clean start for each controller.

#include "controller/checked_connect.h"
#include "fake_hidapi.h"
#include "core/global_state.h"
#include "core/settings.h"
#include "ui/track_cursor_widget.h"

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

} // namespace routingtest
