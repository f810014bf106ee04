#pragma once
// Backspace, Enter and Unicode text into the focused window, through the installed
// KeyOutput (app/platform/key_output.h). Callable from any thread.

#include <string>

unsigned pressBackspace();
unsigned pressEnter();
// One character (a Unicode code point; wchar_t is 32-bit here).
unsigned typeUnicodeChar(wchar_t ch);
// Types every character of the UTF-8 text in order. Malformed sequences are skipped
// (never thrown on: this runs on network threads).
void typeUtf8Text(const std::string &utf8);

// Decodes UTF-8 into code points, skipping malformed sequences, overlongs and surrogates.
std::u32string utf8ToCodePoints(const std::string &utf8);
