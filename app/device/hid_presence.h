#pragma once
// Notice of hidraw devices coming and going, so the USB link searches for its receiver only
// when something changed instead of every few milliseconds.
//
// The system watch is udev's monitor (subsystem hidraw, the "udev" source: its events come
// after the rules have set the node's permissions) where a udev daemon runs, else inotify on
// /dev for "hidraw*" entries, else none (the link then searches every 500 ms). Tests install
// a watch of their own with setHidPresenceWatchFactory (the scripted hidapi does).

#include <QString>

#include <memory>

class HidPresenceWatch {
public:
    virtual ~HidPresenceWatch() = default;
    // Readable when a hidraw device may have come or gone; -1 when nothing is watched.
    virtual int fd() const = 0;
    // Reads what is pending; true when it may concern a hidraw device.
    virtual bool consume() = 0;
};

using HidPresenceWatchFactory = std::unique_ptr<HidPresenceWatch> (*)();

// The installed factory's watch, or the system's.
std::unique_ptr<HidPresenceWatch> openHidPresenceWatch();
void setHidPresenceWatchFactory(HidPresenceWatchFactory factory);

namespace hidpresence {
// udev's monitor; null without a running udev daemon or on failure.
std::unique_ptr<HidPresenceWatch> udevMonitor();
// inotify on `folder` for entries named "hidraw*"; null on failure.
std::unique_ptr<HidPresenceWatch> folderWatch(const QString &folder);
// A watch that never fires (fd -1).
std::unique_ptr<HidPresenceWatch> none();
} // namespace hidpresence
