#pragma once
// Control side of the scripted hidapi (fake_hidapi.cpp), linked into tests instead of the
// real library: a list of devices for hid_enumerate and a script of reads for the open
// device. Every function may be called from any thread. It also installs the USB link's
// device watch: setDevices and setOpenFails notify it, as udev would.

#include <chrono>
#include <string>
#include <vector>

namespace fakehid {

using Bytes = std::vector<unsigned char>;

struct Device {
    std::string path;
    unsigned short vendorId = 0xABC9;
    unsigned short productId = 0xCA89;
    int interfaceNumber = 1;
    bool openFails = false; // as without permission on /dev/hidraw*
};

// No devices, no script, no writes, counters at zero; unblocks a pending read.
void reset();
void setDevices(const std::vector<Device> &devices);
void setOpenFails(const std::string &path, bool fails);

// The next reads of an open device return these reports in order; a read with nothing
// scripted waits for its timeout (or for ever with hid_read).
void pushReport(const Bytes &report);
// The next read fails, as when the receiver is unplugged (the device stays listed).
void pushReadError();
int pendingReads();

void setWriteFails(bool fails);
std::vector<Bytes> writes();

// Calls on one device that overlapped in time (hidapi allows one call at a time per device).
int overlappingCalls();

int openDevices();       // opened and not yet closed
int successfulOpens();
int enumerations();      // calls of hid_enumerate
std::vector<std::chrono::steady_clock::time_point> enumerationTimes(); // when each began
int unfreedEnumerations();
std::string lastOpenedPath();
bool initialised();      // hid_init called and hid_exit not since

} // namespace fakehid
