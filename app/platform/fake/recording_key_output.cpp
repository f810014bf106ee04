#include "recording_key_output.h"

#include <QString>

unsigned RecordingKeyOutput::pressBackspace()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_backspaces;
    if (!m_text.empty())
        m_text.pop_back();
    return 2;
}

unsigned RecordingKeyOutput::pressEnter()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_enters;
    m_text.push_back(U'\n');
    return 2;
}

unsigned RecordingKeyOutput::typeUnicodeChar(char32_t codePoint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_characters;
    m_text.push_back(codePoint);
    return 2;
}

std::u32string RecordingKeyOutput::text() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
}

std::string RecordingKeyOutput::textUtf8() const
{
    const std::u32string t = text();
    return QString::fromUcs4(reinterpret_cast<const uint *>(t.data()), int(t.size())).toStdString();
}

int RecordingKeyOutput::backspaces() const { std::lock_guard<std::mutex> l(m_mutex); return m_backspaces; }
int RecordingKeyOutput::enters() const { std::lock_guard<std::mutex> l(m_mutex); return m_enters; }
int RecordingKeyOutput::characters() const { std::lock_guard<std::mutex> l(m_mutex); return m_characters; }

void RecordingKeyOutput::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text.clear();
    m_backspaces = m_enters = m_characters = 0;
}

ScopedRecordingKeyOutput::ScopedRecordingKeyOutput() : m_previous(keyOutput()) { setKeyOutput(this); }
ScopedRecordingKeyOutput::~ScopedRecordingKeyOutput() { setKeyOutput(m_previous); }
