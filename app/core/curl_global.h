#pragma once
// libcurl's process-wide set-up. Its clean-up must not run while a transfer is under way
// (the update check runs on its own thread), so every transfer holds a CurlTransferGuard
// and the clean-up waits for them, within a bound.

void curlGlobalInit();

class CurlTransferGuard {
public:
    CurlTransferGuard();
    ~CurlTransferGuard();
    CurlTransferGuard(const CurlTransferGuard &) = delete;
    CurlTransferGuard &operator=(const CurlTransferGuard &) = delete;
};

int activeCurlTransfers();

// Cleans up once no transfer is active. Returns false, without cleaning up, when transfers
// are still active after timeoutMs (the process then ends with libcurl still set up).
bool curlGlobalCleanupWhenIdle(int timeoutMs);
