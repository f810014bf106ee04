#pragma once
// DesktopActions for tests: counts the requests instead of asking the window manager.

#include "platform/desktop_actions.h"

#include <atomic>

class RecordingDesktopActions : public DesktopActions {
public:
    bool showDesktop() override;
    int showDesktopCount() const { return m_showDesktop.load(); }

private:
    std::atomic<int> m_showDesktop{0};
};

// Installs a RecordingDesktopActions as the process-wide instance for its lifetime.
class ScopedRecordingDesktopActions : public RecordingDesktopActions {
public:
    ScopedRecordingDesktopActions();
    ~ScopedRecordingDesktopActions() override;
    ScopedRecordingDesktopActions(const ScopedRecordingDesktopActions &) = delete;
    ScopedRecordingDesktopActions &operator=(const ScopedRecordingDesktopActions &) = delete;
};
