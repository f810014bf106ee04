#pragma once
// Reports of the mouse's receiver as the USB link reads them, and pushing them into the
// scripted hidapi's read script (link velor_fake_hidapi).

#include "fake_hidapi.h"

#include <QByteArray>

namespace mouse {

inline constexpr int kReportSize = 34;

// A device event: 0x05 0x06 0x99, the event code at byte 5. Byte 3 carries a battery
// report's level, byte 4 a DPI change's level.
inline QByteArray deviceEvent(int code, int byte3 = 0, int byte4 = 0)
{
    QByteArray r(kReportSize, '\0');
    r[0] = 0x05;
    r[1] = 0x06;
    r[2] = char(0x99);
    r[3] = char(byte3);
    r[4] = char(byte4);
    r[5] = char(code);
    return r;
}

// One SBC frame as the receiver sends it, after the report number.
inline QByteArray sbcReport(const QByteArray &frame) { return QByteArray(1, '\x05') + frame; }

// A full-size SBC report with the frame header 0x9C 0x31 and `fill` for the rest, for tests
// where the audio itself does not matter.
inline QByteArray fillerSbcReport(char fill = 0x11)
{
    QByteArray r(kReportSize, fill);
    r[0] = 0x05;
    r[1] = char(0x9C);
    r[2] = 0x31;
    return r;
}

// An IMA ADPCM report: the report number, the part number (0..3), `fill` for the audio.
inline QByteArray adpcmReport(int part, char fill = 0x22)
{
    QByteArray r(kReportSize, fill);
    r[0] = 0x05;
    r[1] = char(part);
    return r;
}

// An info report: 0x0A 0x0A followed by `body` (bytes 2 onwards), zero-padded.
inline QByteArray infoReport(const QByteArray &body)
{
    QByteArray r(kReportSize, '\0');
    r[0] = 0x0A;
    r[1] = 0x0A;
    r.replace(2, body.size(), body);
    return r;
}

// The next read of the open receiver returns `report`.
inline void push(const QByteArray &report) { fakehid::pushReport(fakehid::Bytes(report.begin(), report.end())); }

} // namespace mouse
