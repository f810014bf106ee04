// libFuzzer target: the serial-number lookup's answer body. Any body is either refused (-1)
// or gives one of the two routings.
#include "controller/serial_lookup.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int routing = SerialLookup::routingOfAnswer(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    if (routing != -1 && routing != SerialLookup::OwnRecognizer && routing != SerialLookup::CustomerRecognizer)
        abort();
    return 0;
}
