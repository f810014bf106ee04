/*
 * Forwards each keystroke request to whatever output is installed at the moment of the call, so
 * nothing is cached between calls. With no output installed, the key functions return 0 and text
 * is dropped. Text is decoded whole first and handed over in a single call, which lets the output
 * queue it as one edit.
 */
#include "platform/keystroke.h"

#include "platform/key_output.h"

unsigned pressBackspace()
{
    KeyOutput *out = keyOutput();
    return out ? out->pressBackspace() : 0;
}

unsigned pressEnter()
{
    KeyOutput *out = keyOutput();
    return out ? out->pressEnter() : 0;
}

unsigned typeUnicodeChar(wchar_t ch)
{
    KeyOutput *out = keyOutput();
    return out ? out->typeUnicodeChar(char32_t(ch)) : 0;
}

void typeUtf8Text(const std::string &utf8)
{
    KeyOutput *out = keyOutput();
    if (!out || utf8.empty())
        return;
    const std::u32string cps = utf8ToCodePoints(utf8);
    if (!cps.empty())
        out->typeCodePoints(cps);
}

std::u32string utf8ToCodePoints(const std::string &utf8)
{
    std::u32string out;
    out.reserve(utf8.size());
    const auto *s = reinterpret_cast<const unsigned char *>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int len;
        char32_t cp;
        // The smallest code point that needs this length; a lower result is an overlong form. C0
        // 80 decodes to 0, below 0x80, and is refused.
        char32_t min;
        if ((b & 0xE0) == 0xC0) { len = 2; cp = b & 0x1F; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { len = 3; cp = b & 0x0F; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { len = 4; cp = b & 0x07; min = 0x10000; }
        else { ++i; continue; } // stray continuation or invalid lead byte
        if (i + size_t(len) > n) { ++i; continue; }
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            if ((s[i + size_t(k)] & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (s[i + size_t(k)] & 0x3F);
        }
        // Only the lead byte is skipped, so a valid character right after a broken sequence
        // survives: C3 41 still yields 41.
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(len);
    }
    return out;
}
