/*
 * Counts running libcurl transfers under one mutex and ties the global set-up and clean-up to that
 * count. The clean-up sleeps on a condition variable until the count is zero, then works with the
 * mutex held, so no new guard can start meanwhile.
 */
#include "core/curl_global.h"

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
std::mutex g_mutex;
std::condition_variable g_idle;
int g_active = 0;
bool g_initialised = false;
} // namespace

void curlGlobalInit()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // A failed set-up leaves the flag false, so a later call tries again.
    if (!g_initialised)
        g_initialised = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

CurlTransferGuard::CurlTransferGuard()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_active;
}

CurlTransferGuard::~CurlTransferGuard()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        --g_active;
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    g_idle.notify_all();
}

int activeCurlTransfers()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_active;
}

bool curlGlobalCleanupWhenIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    if (!g_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_active == 0; }))
        return false;
    if (g_initialised) {
        curl_global_cleanup();
        g_initialised = false;
    }
    return true;
}
