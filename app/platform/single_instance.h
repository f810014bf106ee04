#pragma once
// One running instance per user: an exclusive flock on a file in the user's runtime folder.
// The system drops the lock when the holding process ends in any way (crash, kill), so a
// stale lock never blocks the next start. A second start sends one notice datagram to the
// running instance (its dock menu listens on the local port) and ends.

#include <QString>

// The lock's name; the file is "<name>.lock" in $XDG_RUNTIME_DIR.
inline constexpr const char *SINGLE_INSTANCE_NAME = "velormouse_20240712_v10";
inline constexpr quint16 SINGLE_INSTANCE_PORT = 7755;
inline constexpr const char *SINGLE_INSTANCE_NOTICE = "pomrel already open";

class SingleInstanceLock {
public:
    enum Result { Acquired, HeldElsewhere, Unavailable };

    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    // Takes the lock without waiting. HeldElsewhere only when another process holds it;
    // any other failure (no runtime folder, unwritable file) is Unavailable, which callers
    // treat like a first instance.
    Result tryAcquire(const QString &name = QString::fromLatin1(SINGLE_INSTANCE_NAME));
    // Drops the lock (also done by the destructor and by the process ending).
    void release();
    bool isHeld() const { return m_fd >= 0; }

    // The lock file for a name: $XDG_RUNTIME_DIR, or a private folder of this user under
    // /tmp when that is unset.
    static QString lockFilePath(const QString &name);

private:
    int m_fd = -1;
};

// Sends the notice once from a fresh, unbound UDP socket to 127.0.0.1:port. No answer is
// awaited; returns whether the datagram was handed to the system.
bool sendAlreadyOpenNotice(quint16 port = SINGLE_INSTANCE_PORT);
