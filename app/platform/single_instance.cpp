/*
 * Decides whether this start is the user's only one, by a locked file first and a UDP port on
 * loopback as a second means. lockFilePath picks a private folder, tryAcquire opens and locks a
 * file in it, and the descriptor kept in m_fd is the lock until release closes it.
 * holdInstancePort stores a bound socket in g_heldPort and takeHeldInstancePort hands it over;
 * sendAlreadyOpenNotice uses a short-lived socket of its own.
 */
#include "platform/single_instance.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why `dir` cannot hold the lock: it must be a directory owned by this user and closed to
// others (so nobody can plant a link in it or take the lock away). Empty when it can. A link
// in the folder's own place is followed only where the user named it (the variable).
QString unusableBecause(const QByteArray &dir, bool followLink)
{
    struct stat st {};
    if ((followLink ? stat(dir.constData(), &st) : lstat(dir.constData(), &st)) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a folder");
    if (st.st_uid != getuid())
        return QStringLiteral("owned by another user");
    // Any permission bit for group or others disqualifies the folder: 0750 & 077 leaves 050, while
    // 0700 leaves 0.
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("open to others");
    return QString();
}

// A folder of our own under `parent`, made when missing.
QString fallbackRuntimeDir(const QString &parent)
{
    const QByteArray dir = QFile::encodeName(parent) + "/velor-runtime-" + QByteArray::number(uint(getuid()));
    // An existing folder is no failure here, but it goes through the same check as a new one; the
    // lstat there turns a link away as not a folder.
    if (mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return unusableBecause(dir, false).isEmpty() ? QFile::decodeName(dir) : QString();
}

} // namespace

QString SingleInstanceLock::lockFilePath(const QString &name, const QString &fallbackParent)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString dir;
    if (!runtime.isEmpty()) {
        // A relative path would depend on the working directory, so two starts could lock
        // different files.
        const QString why = runtime.startsWith('/') ? unusableBecause(runtime, true) : QStringLiteral("not an absolute path");
        if (why.isEmpty()) {
            dir = QFile::decodeName(runtime);
        } else {
            dir = fallbackRuntimeDir(fallbackParent);
            qWarning().noquote() << "single-instance lock: XDG_RUNTIME_DIR" << QFile::decodeName(runtime)
                                 << "cannot be used (" + why + "); using"
                                 << (dir.isEmpty() ? QStringLiteral("no folder") : dir) << "instead";
        }
    } else {
        dir = fallbackRuntimeDir(fallbackParent);
    }
    if (dir.isEmpty())
        return QString();
    return dir + QLatin1Char('/') + name + QStringLiteral(".lock");
}

SingleInstanceLock::~SingleInstanceLock() { release(); }

SingleInstanceLock::Result SingleInstanceLock::tryAcquire(const QString &name)
{
    // Opening the file again would make a second open file description, whose flock clashes with
    // our own and would read as HeldElsewhere.
    if (m_fd >= 0)
        return Acquired;
    const QString path = lockFilePath(name);
    if (path.isEmpty()) {
        m_failure = QStringLiteral("no private runtime folder of this user");
        return Unavailable;
    }
    const QByteArray native = QFile::encodeName(path);
    // O_CLOEXEC keeps the descriptor out of programs we start, which could otherwise hold the lock
    // after we end.
    const int fd = open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_failure = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return Unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_fd = fd;
        m_failure.clear();
        return Acquired;
    }
    // close may change errno, so it is kept first.
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK)
        return HeldElsewhere;
    m_failure = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    return Unavailable;
}

void SingleInstanceLock::release()
{
    if (m_fd >= 0) {
        close(m_fd); // closing the only descriptor drops the flock
        m_fd = -1;
    }
}

bool sendAlreadyOpenNotice(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const size_t len = std::strlen(SINGLE_INSTANCE_NOTICE);
    const ssize_t sent = sendto(fd, SINGLE_INSTANCE_NOTICE, len, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    close(fd);
    return sent == ssize_t(len);
}

namespace {
std::atomic<int> g_heldPort{-1};
} // namespace

bool holdInstancePort(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Asking twice for the same port meets our own socket: the result is false and the first
    // socket stays held.
    if (bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
        const int err = errno;
        close(fd);
        return err != EADDRINUSE;
    }
    // The swap is atomic, so each stored descriptor passes to exactly one owner, even when another
    // thread takes the socket at the same moment.
    const int before = g_heldPort.exchange(fd);
    if (before >= 0)
        close(before);
    return true;
}

int takeHeldInstancePort() { return g_heldPort.exchange(-1); }
