/*
 * Checks the whole text before decoding any of it, so a refused string leaves both outputs
 * untouched; either output pointer may be null.
 */
#include "platform/ble_uuid.h"

#include <cctype>

namespace platform {

bool parseBleUuid(const QString &text, QByteArray *bytes, quint16 *uuid16)
{
    // 8-4-4-4-12 hexadecimal digits.
    if (text.size() != 36)
        return false;
    QByteArray hex;
    hex.reserve(32);
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
            continue;
        }
        // isxdigit is undefined for values beyond unsigned char, so wider UTF-16 units are refused
        // first.
        if (c >= 128 || !std::isxdigit(int(c)))
            return false;
        hex += char(c);
    }
    const QByteArray raw = QByteArray::fromHex(hex);
    if (bytes)
        *bytes = raw;
    if (uuid16) {
        static const QByteArray baseTail = QByteArray::fromHex("0000" "1000" "8000" "00805f9b34fb");
        // 0000180f-0000-1000-8000-00805f9b34fb has bytes 2 and 3 equal to 18 and 0f, giving
        // 0x180f.
        const bool base16 = raw.at(0) == 0 && raw.at(1) == 0 && raw.mid(4) == baseTail;
        *uuid16 = base16 ? quint16((uchar(raw.at(2)) << 8) | uchar(raw.at(3))) : 0;
    }
    return true;
}

} // namespace platform
