// The system network probe on Linux.

#include "platform/network_probe.h"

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

bool hasUsableInterface()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs *i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        const bool up = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
        const int family = i->ifa_addr->sa_family;
        found = up && (family == AF_INET || family == AF_INET6);
    }
    freeifaddrs(list);
    return found;
}

namespace {
// One asynchronous lookup. glibc's resolver cannot be interrupted, so a lookup that is
// abandoned (stop, time-out) stays with glibc's own helper thread until it completes; its
// request block must outlive us and is deliberately leaked in that case.
struct Lookup {
    QByteArray name;
    addrinfo hints{};
    gaicb block{};
};
} // namespace

bool resolves(const QString &host, int timeoutMs, const std::atomic<bool> &cancel)
{
    auto *lookup = new Lookup;
    lookup->name = host.toUtf8();
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->block.ar_name = lookup->name.constData();
    lookup->block.ar_request = &lookup->hints;
    gaicb *list[1] = {&lookup->block};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete lookup;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = EAI_INPROGRESS;
    while ((status = gai_error(&lookup->block)) == EAI_INPROGRESS) {
        if (cancel.load() || std::chrono::steady_clock::now() >= deadline)
            break;
        const timespec slice{0, 50 * 1000 * 1000};
        const gaicb *const wait[1] = {&lookup->block};
        gai_suspend(wait, 1, &slice);
    }
    if (status == EAI_INPROGRESS) {
        const int cancelled = gai_cancel(&lookup->block);
        if (cancelled == EAI_NOTCANCELED)
            return false; // still owned by the resolver: leaked on purpose
        status = cancelled == EAI_ALLDONE ? gai_error(&lookup->block) : EAI_CANCELED;
    }
    const bool ok = status == 0 && lookup->block.ar_result;
    if (lookup->block.ar_result)
        freeaddrinfo(lookup->block.ar_result);
    delete lookup;
    return ok;
}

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
    if (changed() || !m_known) {
        m_usable = m_read();
        m_known = true;
        ++m_reads;
    }
    return m_usable;
}

} // namespace linuxnet

namespace {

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
        m_lookedUp = false;
        if (!m_interfaces.usable())
            return false; // no lookup without an interface
        if (m_host.isEmpty())
            return true;
        m_lookedUp = true;
        return linuxnet::resolves(m_host, 4000, cancel);
    }

    // A lookup's answer can change at any time (the name server, the route beyond us); the
    // interfaces' only with a change the kernel reports.
    bool answerHoldsUntilChange() const override
    {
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
