#include "platform/key_output.h"

#include "platform/installed_instance.h"

namespace {
InstalledInstance<KeyOutput> g_output;
}

KeyOutput *keyOutput() { return g_output.get(); }
void setKeyOutput(KeyOutput *output) { g_output.set(output); }

unsigned KeyOutput::typeCodePoints(const std::u32string &text)
{
    unsigned sent = 0;
    for (char32_t c : text)
        sent += typeUnicodeChar(c);
    return sent;
}
