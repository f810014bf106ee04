// libFuzzer target: the USB link's report handling over a memory source. The input is a run
// of reports, each a length byte (0..34, as one read returns at most 34 bytes) and that many
// bytes; each goes through the link's classifier as the reader hands it on (in a zeroed
// 129-byte buffer). Key events, audio of every kind, info reports and the serial accessors
// must never read outside the report or fail.
#include "device/usb_check_thread.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstring>

struct UsbCheckThreadTestPeer {
    static void feed(UsbCheckThread &link, const unsigned char *report, int n) { link.handleReport(report, n); }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static UsbCheckThread *link = [] {
        qputenv("XDG_CONFIG_HOME", "/tmp/velor-fuzz-config");
        return new UsbCheckThread; // never started: the reports are fed here
    }();
    size_t at = 0;
    while (at < size) {
        const int n = data[at++] % 35;
        const int available = int(std::min(size - at, size_t(n)));
        unsigned char report[129];
        std::memset(report, 0, sizeof report);
        std::memcpy(report, data + at, size_t(available));
        at += size_t(available);
        if (available > 5)
            UsbCheckThreadTestPeer::feed(*link, report, available);
    }
    (void)link->SerialNumber();
    if (link->BatteryLevel() < 0 || link->BatteryLevel() > 255)
        abort();
    link->ResetSerial();
    return 0;
}
