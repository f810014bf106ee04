// libFuzzer target: the OCR-and-translation service's answer body. Any body gives either no
// translation or one whose picture is null or within the size bound.
#include "platform/ocr_translation.h"
#include "qt_fuzz_app.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzApplication();
    const OcrAnswer answer = readOcrAnswer(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    if (!answer.success && !answer.image.isNull())
        abort();
    if (answer.image.width() > OCR_IMAGE_MAX_SIDE || answer.image.height() > OCR_IMAGE_MAX_SIDE)
        abort();
    return 0;
}
