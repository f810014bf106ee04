/*
 * Drains an open descriptor into a string in pieces of up to 16 KiB and gives up once a limit is
 * passed.
 */
#include "nlu/bounded_read.h"

#include <cerrno>
#include <unistd.h>

BoundedRead readAtMost(int fd, qint64 maxBytes, std::string &text)
{
    text.clear();
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return BoundedRead::Whole;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            text.clear();
            return BoundedRead::Failed;
        }
        text.append(buffer, size_t(n));
        // Tested after each append, so text outgrows the bound by at most one buffer.
        if (qint64(text.size()) > maxBytes) {
            text.clear();
            return BoundedRead::TooLarge;
        }
    }
}
