/*
 * Turns system notices about hidraw nodes into one pollable descriptor and a yes-or-no answer.
 * openHidPresenceWatch prefers an installed factory, then udev, then inotify on /dev, and last a
 * watch without a descriptor, which leaves the caller to search on a timer. The caller polls fd()
 * and calls consume() once it is readable; consume() empties the queue, or the next poll would
 * return at once.
 */
#include "device/hid_presence.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>

#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The function-local static is ready even for a call during static initialisation. It has no lock,
// so install a factory before a reader thread starts.
HidPresenceWatchFactory &installedFactory()
{
    static HidPresenceWatchFactory factory = nullptr;
    return factory;
}

class UdevMonitor : public HidPresenceWatch {
public:
    UdevMonitor(udev *context, udev_monitor *monitor) : m_udev(context), m_monitor(monitor) {}
    ~UdevMonitor() override
    {
        udev_monitor_unref(m_monitor);
        udev_unref(m_udev);
    }
    int fd() const override { return udev_monitor_get_fd(m_monitor); }
    bool consume() override
    {
        bool any = false;
        // The socket is non-blocking: this ends when the queue is empty.
        while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
            // Each received device is a reference of its own and must be released. Its content is
            // not looked at, since the subsystem filter has already picked hidraw.
            udev_device_unref(device);
            any = true;
        }
        return any;
    }

private:
    udev *m_udev;
    udev_monitor *m_monitor;
};

class FolderWatch : public HidPresenceWatch {
public:
    explicit FolderWatch(int fd) : m_fd(fd) {}
    ~FolderWatch() override { close(m_fd); }
    int fd() const override { return m_fd; }
    bool consume() override
    {
        bool hidraw = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break; // EAGAIN: drained
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // After a queue overflow names are lost, so it counts as a change. That event
                // carries no name, hence the test of len before the name is read.
                if ((event->mask & IN_Q_OVERFLOW) || (event->len > 0 && std::strncmp(event->name, "hidraw", 6) == 0))
                    hidraw = true;
                // Entries vary in length: a 16-byte header with a len of 16 moves the offset by
                // 32.
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        return hidraw;
    }

private:
    int m_fd;
};

class NoWatch : public HidPresenceWatch {
public:
    int fd() const override { return -1; }
    bool consume() override { return false; }
};

} // namespace

namespace hidpresence {

std::unique_ptr<HidPresenceWatch> udevMonitor()
{
    // Without the daemon the "udev" source never sends anything.
    if (access("/run/udev/control", F_OK) != 0)
        return nullptr;
    udev *context = udev_new();
    if (!context)
        return nullptr;
    udev_monitor *monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0
        || udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevMonitor>(context, monitor);
}

std::unique_ptr<HidPresenceWatch> folderWatch(const QString &folder)
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // IN_ATTRIB matters as much as IN_CREATE: a node may appear before its permissions let the
    // link open it, and the later change must trigger another try.
    if (inotify_add_watch(fd, QFile::encodeName(folder).constData(),
                          IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<FolderWatch>(fd);
}

std::unique_ptr<HidPresenceWatch> none() { return std::make_unique<NoWatch>(); }

} // namespace hidpresence

void setHidPresenceWatchFactory(HidPresenceWatchFactory factory) { installedFactory() = factory; }

std::unique_ptr<HidPresenceWatch> openHidPresenceWatch()
{
    if (installedFactory())
        return installedFactory()();
    if (auto watch = hidpresence::udevMonitor())
        return watch;
    if (auto watch = hidpresence::folderWatch(QStringLiteral("/dev"))) {
        qInfo() << "USB receiver: no udev daemon; watching /dev for hidraw devices";
        return watch;
    }
    qWarning() << "USB receiver: neither udev nor inotify can watch for the receiver; searching every 500 ms";
    return hidpresence::none();
}
