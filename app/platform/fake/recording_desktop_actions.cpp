/*
 * Counts requests and always reports success; the scoped variant's destructor installs null,
 * whatever was installed before it.
 */
#include "platform/fake/recording_desktop_actions.h"

bool RecordingDesktopActions::showDesktop()
{
    ++m_showDesktop;
    return true;
}

ScopedRecordingDesktopActions::ScopedRecordingDesktopActions() { setDesktopActions(this); }
ScopedRecordingDesktopActions::~ScopedRecordingDesktopActions() { setDesktopActions(nullptr); }
