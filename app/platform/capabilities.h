#pragma once
// What this platform offers, as plain predicates the controller asks once.

namespace platform {

// The Bluetooth LE road (LE watcher, BLE recognizer, BLE check timer). BlueZ offers it on
// every supported system; whether an adapter is actually present is the watcher's concern.
inline bool bluetoothLeAvailable() { return true; }

} // namespace platform
