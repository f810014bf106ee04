// The customer dictation client's handling of the server's text messages: any text must
// neither crash nor emit anything but a non-empty "result".
#include "asr/zk_vesk_asr.h"
#include "qt_fuzz_app.h"

#include <QMetaObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzApplication();
    static ZKVeskASR client;
    static const QMetaObject::Connection emptyIsAFault =
        QObject::connect(&client, &ZKVeskASR::sendContent, [](const QString &content) {
            if (content.isEmpty())
                std::abort();
        });
    (void)emptyIsAFault;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QMetaObject::invokeMethod(&client, "onWsTextMessageReceived", Qt::DirectConnection, Q_ARG(QString, text));
    return 0;
}
