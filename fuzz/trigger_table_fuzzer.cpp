// The trigger table: a table file (the input up to its first zero byte) loaded, then every
// further zero-separated text dispatched. Nothing may crash or hang the program.
#include "controller/zk_cloud_config.h"
#include "qt_fuzz_app.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzApplication();
    static QTemporaryDir dir;
    static controller::ZKCloudConfig table;
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t end = std::min(input.find('\0'), input.size());
    const QString path = dir.filePath(QStringLiteral("trigger.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(input.data(), qint64(end));
    }
    table.load(path.toStdString());
    table.setHandler([](const std::string &) { return true; });
    for (size_t from = end + 1; from < input.size();) {
        const size_t next = std::min(input.find('\0', from), input.size());
        table.dispatch(input.substr(from, next - from));
        from = next + 1;
    }
    return 0;
}
