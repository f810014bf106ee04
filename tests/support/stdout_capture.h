#pragma once
// Captures what the process writes to standard output (file descriptor 1), or to another
// descriptor (2: standard error), between construction and text(): for diagnostics that the
// program prints rather than logs, and for what must never reach the console. Children
// started meanwhile inherit the capture.

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

class StdoutCapture {
public:
    explicit StdoutCapture(int fd = 1) : m_fd(fd)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        if (m_file.open()) {
            m_saved = ::dup(m_fd);
            ::dup2(m_file.handle(), m_fd);
        }
    }
    ~StdoutCapture() { restore(); }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Everything written so far; ends the capture.
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
        }
    }
    QTemporaryFile m_file;
    int m_fd = 1;
    int m_saved = -1;
};
