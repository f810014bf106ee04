#pragma once
// One probe of whether the network is usable, as a narrow interface: the Linux backend
// looks for a non-loopback interface that is up and then resolves the probe host it was
// given; tests script the answers.

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class NetworkProbe {
public:
    virtual ~NetworkProbe() = default;
    // True when the network is usable. May block (a name lookup) but gives up soon after
    // `cancel` turns true, so the probing thread can be stopped.
    virtual bool probe(const std::atomic<bool> &cancel) = 0;

    // After a probe: true when probing again would give the same answer until the system
    // reports a change (nothing to look up, or no interface to look it up over), so the
    // caller may wait in waitForChange() instead of probing on a cadence.
    virtual bool answerHoldsUntilChange() const { return false; }
    // Returns once a reported change may have altered the answer, after interrupt(), or
    // after `bound` at the latest.
    virtual void waitForChange(std::chrono::milliseconds bound) { (void)bound; }
    // Ends the current waitForChange and makes every later one return at once.
    virtual void interrupt() {}
};

// The Linux backend: each probe resolves `host` (a name, no port); with an empty host the
// interfaces alone decide, and so do they while none is usable: then the answer holds until
// the kernel reports a link or address change.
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
    // Whether the kernel reports changes here; without, usable() reads on every call.
    bool watching() const { return m_socket >= 0; }
    // Waits until the kernel reports a change (not drained: usable() reads it), `wakeFd`
    // becomes readable, or `timeoutMs` passed; false in the last case.
    bool waitForChange(int wakeFd, int timeoutMs) const;

private:
    bool changed(); // drains the socket

    std::function<bool()> m_read;
    int m_socket = -1;
    bool m_known = false;
    bool m_usable = false;
    int m_reads = 0;
};
} // namespace linuxnet
