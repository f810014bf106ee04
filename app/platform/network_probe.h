#pragma once
// One probe of whether the network is usable, as a narrow interface: the Linux backend
// looks for a non-loopback interface that is up and then resolves the probe host it was
// given; tests script the answers.

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class NetworkProbe {
public:
    virtual ~NetworkProbe() = default;
    // True when the network is usable. May block (a name lookup) but gives up soon after
    // `cancel` turns true, so the probing thread can be stopped.
    virtual bool probe(const std::atomic<bool> &cancel) = 0;
};

// The Linux backend: each probe resolves `host` (a name, no port); with an empty host the
// interfaces alone decide.
std::unique_ptr<NetworkProbe> makeSystemNetworkProbe(const QString &host);

namespace linuxnet {
// A non-loopback interface that is up and running and carries an IPv4 or IPv6 address.
bool hasUsableInterface();
// Resolves `host`; false when it does not resolve within timeoutMs or `cancel` turns true.
bool resolves(const QString &host, int timeoutMs, const std::atomic<bool> &cancel);

// hasUsableInterface, read again only after the kernel reported a link or address change
// (an rtnetlink socket); without that socket, read on every call.
class InterfaceWatch {
public:
    explicit InterfaceWatch(std::function<bool()> read = hasUsableInterface);
    ~InterfaceWatch();
    InterfaceWatch(const InterfaceWatch &) = delete;
    InterfaceWatch &operator=(const InterfaceWatch &) = delete;

    bool usable();
    int reads() const { return m_reads; } // how often the interfaces were read

private:
    bool changed(); // drains the socket

    std::function<bool()> m_read;
    int m_socket = -1;
    bool m_known = false;
    bool m_usable = false;
    int m_reads = 0;
};
} // namespace linuxnet
