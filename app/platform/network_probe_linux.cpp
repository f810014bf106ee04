// The system network probe on Linux.

#include "platform/network_probe.h"

#include "core/host_lookup.h"

#include <QByteArray>
#include <QDebug>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace linuxnet {

// Walks the address list and stops at the first match. If the list cannot be read, the answer is
// false, the same as having no interface.
bool hasUsableInterface()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs *i = list; i && !found; i = i->ifa_next) {
        // An interface without an address can be listed with a null ifa_addr, so this test must
        // come before the family is read.
        if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        const bool up = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
        const int family = i->ifa_addr->sa_family;
        found = up && (family == AF_INET || family == AF_INET6);
    }
    freeifaddrs(list);
    return found;
}

bool resolves(const QString &host, int timeoutMs, const std::atomic<bool> &cancel)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    // A fixed point on the steady clock, so changes to the system time neither stretch nor cut the
    // timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (lookupHost(host.toUtf8().constData(), nullptr, hints, deadline, &cancel, &list) != HostLookup::Found)
        return false;
    freeaddrinfo(list);
    return true;
}

// Subscribes before the first read, so a change arriving in between is queued rather than lost. If
// either step fails, m_socket stays -1 and usable() falls back to reading every time.
InterfaceWatch::InterfaceWatch(std::function<bool()> read) : m_read(std::move(read))
{
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return;
    }
    m_socket = fd;
}

InterfaceWatch::~InterfaceWatch()
{
    if (m_socket >= 0)
        close(m_socket);
}

// Message contents are ignored; that something arrived is enough. Must only be called with an open
// socket.
bool InterfaceWatch::changed()
{
    bool any = false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == ENOBUFS) {
            any = true; // messages were lost: read anyway
            continue;
        }
        return any; // EAGAIN: drained
    }
}

// Only a timeout gives false. A poll error, such as a signal interrupting it, counts as a change,
// so a true result may come early. poll ignores a negative descriptor.
bool InterfaceWatch::waitForChange(int wakeFd, int timeoutMs) const
{
    pollfd fds[2] = {{m_socket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    return poll(fds, 2, timeoutMs) != 0;
}

bool InterfaceWatch::usable()
{
    if (m_socket < 0) {
        ++m_reads;
        return m_read();
    }
    // The socket is drained before the interfaces are read: a change during the read stays queued
    // and causes another read next time. changed() stands first so that the first call drains too.
    if (changed() || !m_known) {
        m_usable = m_read();
        m_known = true;
        ++m_reads;
    }
    return m_usable;
}

} // namespace linuxnet

namespace {

// m_lookedUp and the watch's cached answer have no lock, so probing and asking about its answer
// belong on one thread. interrupt() touches only the constant m_wake and can come from another.
class SystemNetworkProbe : public NetworkProbe {
public:
    explicit SystemNetworkProbe(const QString &host)
        : m_host(host), m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    ~SystemNetworkProbe() override
    {
        if (m_wake >= 0)
            close(m_wake);
    }

    bool probe(const std::atomic<bool> &cancel) override
    {
        // Cleared first, so a return before the lookup marks the answer as resting on the
        // interfaces alone.
        m_lookedUp = false;
        if (!m_interfaces.usable())
            return false; // no lookup without an interface
        if (m_host.isEmpty())
            return true;
        // Set before the lookup, so a failed one also counts as an answer that may change without
        // a kernel report.
        m_lookedUp = true;
        return linuxnet::resolves(m_host, 4000, cancel);
    }

    // A lookup's answer can change at any time (the name server, the route beyond us); the
    // interfaces' only with a change the kernel reports.
    bool answerHoldsUntilChange() const override
    {
        // Without m_wake, interrupt() could not end a wait, so the caller is told not to rely on
        // one.
        return !m_lookedUp && m_interfaces.watching() && m_wake >= 0;
    }

    void waitForChange(std::chrono::milliseconds bound) override
    {
        m_interfaces.waitForChange(m_wake, int(bound.count()));
    }

    void interrupt() override
    {
        if (m_wake >= 0) {
            const uint64_t one = 1;
            (void)!write(m_wake, &one, sizeof one); // never read: it stays readable
        }
    }

private:
    QString m_host;
    linuxnet::InterfaceWatch m_interfaces;
    const int m_wake;
    bool m_lookedUp = false;
};

} // namespace

std::unique_ptr<NetworkProbe> makeSystemNetworkProbe(const QString &host)
{
    return std::make_unique<SystemNetworkProbe>(host);
}
