#pragma once
// A KeyOutput for tests: applies the keys to a text buffer, as a text field would
// (Backspace removes the last character, a code point), and counts every press.

#include "platform/key_output.h"

#include <mutex>
#include <string>

class RecordingKeyOutput : public KeyOutput {
public:
    unsigned pressBackspace() override;
    unsigned pressEnter() override;
    unsigned typeUnicodeChar(char32_t codePoint) override;

    std::u32string text() const;
    std::string textUtf8() const;
    int backspaces() const;
    int enters() const;
    int characters() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::u32string m_text;
    int m_backspaces = 0;
    int m_enters = 0;
    int m_characters = 0;
};

// Installs a RecordingKeyOutput as the process-wide output for its lifetime.
class ScopedRecordingKeyOutput : public RecordingKeyOutput {
public:
    ScopedRecordingKeyOutput();
    ~ScopedRecordingKeyOutput() override;
private:
    KeyOutput *m_previous;
};
