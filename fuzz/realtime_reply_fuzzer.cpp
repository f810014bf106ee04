// The meeting transcription client's handling of the service's text messages: any text must
// neither crash nor do more than confirm a connection or pass a result on.
#include "asr/xfrealtimeasr.h"
#include "qt_fuzz_app.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzApplication();
    static XFRealtimeASR client;
    client.slot_wsTextMessageReceived(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
