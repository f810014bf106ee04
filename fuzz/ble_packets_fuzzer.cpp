// The Bluetooth LE notification handling: any sequence of notifications, in any work mode,
// M-key function and network state, must neither crash nor let the identity list or the
// audio buffer grow past their bounds.
#include "device/ble_packets.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
const char *const kFunctions[] = {"", "enter", "backspace", "translate", "speechSearch", "openWebUrl", "backHome",
                                  "voice_input"};
}

// Records: one control byte (bits 0-1 what follows, bit 2 network down, bit 3 work mode "2",
// bits 4-6 the M-key function), then the notification's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    (void)quiet;
    BlePacketHandler handler;
    size_t at = 0;
    while (at < size) {
        const uint8_t ctl = data[at++];
        DeviceContext context;
        context.networkUsable = !(ctl & 4);
        context.workMode = (ctl & 8) ? "2" : "1";
        context.mkeyFunction = kFunctions[(ctl >> 4) & 7];
        size_t length = 0;
        switch (ctl & 3) {
        case 0: length = 16; break;
        case 1: length = 128; break;
        case 2: length = at < size ? data[at++] : 0; break;
        case 3:
            handler.linkLost(context);
            if (ctl & 0x80)
                handler.clearIdentity();
            continue;
        }
        length = std::min(length, size - at);
        const QByteArray packet(reinterpret_cast<const char *>(data + at), int(length));
        at += length;
        // A short frame repeated fills the buffer up to its cap quickly.
        const int repeat = (ctl & 3) == 1 && (ctl & 0x80) ? 4096 : 1;
        for (int i = 0; i < repeat; ++i)
            handler.handle(packet, context);
        if (handler.identityValues() > BlePacketHandler::kMakerBlockValues)
            abort();
        if (handler.audioBuffer().size() > BlePacketHandler::rawAudioCap(AudioFormat::Adpcm, QByteArray())
            && handler.audioBuffer().size() > BlePacketHandler::rawAudioCap(AudioFormat::Sbc, handler.audioBuffer().left(8)))
            abort();
        (void)handler.serialNumber();
    }
    return 0;
}
