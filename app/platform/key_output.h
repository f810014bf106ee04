#pragma once
// Keystroke output into the focused window, as a narrow interface: the X11 backend types
// through XTest, the recording fake applies the keys to a text buffer for tests.
// Implementations must be callable from any thread, and a character's press and release
// are never split by another thread's keys.

#include <string>

class KeyOutput {
public:
    virtual ~KeyOutput() = default;
    // Each returns the number of key events delivered (0 when nothing could be sent).
    virtual unsigned pressBackspace() = 0; // exactly one press: removes one character
    virtual unsigned pressEnter() = 0;     // exactly one press
    virtual unsigned typeUnicodeChar(char32_t codePoint) = 0;
    // Types the whole text in order. The default calls typeUnicodeChar per code point;
    // backends may batch.
    virtual unsigned typeCodePoints(const std::u32string &text);
};

// The process-wide output used by the free functions in keystroke.h. Not owned; null
// until the program (or a test) installs one, in which case nothing is typed.
KeyOutput *keyOutput();
void setKeyOutput(KeyOutput *output);
