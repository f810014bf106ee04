#pragma once
// A process-wide instance of a platform layer that the program or a test installs in place
// of the default backend. Not owned; install and read from any thread.

#include <atomic>

template <typename T>
class InstalledInstance {
public:
    // The installed instance, or null when none is.
    T *get() const { return m_instance.load(std::memory_order_acquire); }
    // The installed instance, or `fallback` when none is.
    T *getOr(T *fallback) const
    {
        T *installed = get();
        return installed ? installed : fallback;
    }
    // Null uninstalls.
    void set(T *instance) { m_instance.store(instance, std::memory_order_release); }

private:
    std::atomic<T *> m_instance{nullptr};
};
