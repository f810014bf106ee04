// libFuzzer target: CustomCommandManager::fromJson over arbitrary command-file texts. Whatever loads
// must be a command with a non-empty word and path and a type of 0, 1 or 2, found under its word.
#include "nlu/custom_command.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
void check(const std::string &text)
{
    const auto table = CustomCommandManager::fromJson(text);
    if (!table || table->find(""))
        abort();
    // Every word the text names either loaded as a sound command or not at all.
    const QJsonArray entries =
        QJsonDocument::fromJson(QByteArray::fromStdString(text)).object().value("custom_commands").toArray();
    for (const QJsonValue &entry : entries) {
        const std::string word = entry.toObject().value("word").toString().toStdString();
        const auto command = table->find(word);
        if (command && (command->word() != word || command->path().empty() || command->type() < 0 ||
                        command->type() > 2))
            abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    check(text);
    // The same bytes as the entries of a command list, so mutations reach the entry rules
    // without first having to rebuild the document around them.
    check("{\"custom_commands\":[" + text + "]}");
    return 0;
}
