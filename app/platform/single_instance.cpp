#include "platform/single_instance.h"

#include <QByteArray>
#include <QFile>

#include <arpa/inet.h>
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

// Without XDG_RUNTIME_DIR: a folder of our own under /tmp, refused unless it is a real
// directory owned by this user and closed to others (so nobody can plant a link there).
QString fallbackRuntimeDir()
{
    const QByteArray dir = QByteArray("/tmp/velor-runtime-") + QByteArray::number(uint(getuid()));
    if (mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat st {};
    if (lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return QString();
    return QFile::decodeName(dir);
}

} // namespace

QString SingleInstanceLock::lockFilePath(const QString &name)
{
    QString dir = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!dir.startsWith(QLatin1Char('/')))
        dir = fallbackRuntimeDir();
    if (dir.isEmpty())
        return QString();
    return dir + QLatin1Char('/') + name + QStringLiteral(".lock");
}

SingleInstanceLock::~SingleInstanceLock() { release(); }

SingleInstanceLock::Result SingleInstanceLock::tryAcquire(const QString &name)
{
    if (m_fd >= 0)
        return Acquired;
    const QString path = lockFilePath(name);
    if (path.isEmpty())
        return Unavailable;
    const QByteArray native = QFile::encodeName(path);
    const int fd = open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Unavailable;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_fd = fd;
        return Acquired;
    }
    const int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? HeldElsewhere : Unavailable;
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
