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
    // any other failure (no usable folder, a file that cannot be opened) is Unavailable,
    // with the reason in failure(): the caller then has no lock to tell it apart from a
    // second start.
    Result tryAcquire(const QString &name = QString::fromLatin1(SINGLE_INSTANCE_NAME));
    // Drops the lock (also done by the destructor and by the process ending).
    void release();
    bool isHeld() const { return m_fd >= 0; }
    QString failure() const { return m_failure; }

    // The lock file for a name: in $XDG_RUNTIME_DIR when that is a folder of this user closed
    // to others; otherwise (unset, missing, not a folder, another owner, open to others: kept
    // through su, say) in the private folder "velor-runtime-UID" under `fallbackParent`,
    // made 0700 and refused unless it is ours; a set but unusable variable is logged. Empty
    // when neither folder can be used.
    static QString lockFilePath(const QString &name, const QString &fallbackParent = QStringLiteral("/tmp"));

private:
    int m_fd = -1;
    QString m_failure;
};

// Sends the notice once from a fresh, unbound UDP socket to 127.0.0.1:port. No answer is
// awaited; returns whether the datagram was handed to the system.
bool sendAlreadyOpenNotice(quint16 port = SINGLE_INSTANCE_PORT);

// For a start without the lock: binds 127.0.0.1:port and keeps it for this process until
// takeHeldInstancePort(), so that no other start can take it meanwhile. False when another
// socket holds it (a running instance listens there); any other failure to bind holds
// nothing and counts as free.
bool holdInstancePort(quint16 port = SINGLE_INSTANCE_PORT);
// The socket kept by holdInstancePort (the caller owns it from now on), or -1.
int takeHeldInstancePort();
