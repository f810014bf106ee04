#pragma once
// Process-wide connection flags, each behind its own read-write lock: written by the
// controller's check ticks, read from any thread (the dock menu, the key slots).

bool isUsbConnected();
bool isBleConnected();
// USB or BLE, each read under its own lock (two reads, not one atomic view).
bool isDeviceConnected();
bool isNetworkConnected();

void setUsbConnected(bool connected);
void setBleConnected(bool connected);
void setNetworkConnected(bool connected);

// Back to the start-up state (all false); for tests that build several controllers.
void resetGlobalState();
