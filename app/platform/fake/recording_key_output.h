#pragma once
// A KeyOutput for tests: applies the keys to the text of the window that has the focus
// when they are delivered, as a text field would (Backspace removes the last character, a
// code point), and counts every press. Windows are numbers; window 1 has the focus at
// first. Like the X11 output it types only what typableText keeps, and drops keys meant
// for a window that no longer has the focus.

#include "platform/key_output.h"

#include <deque>
#include <map>
#include <memory>
#include <vector>
#include <mutex>
#include <string>

class RecordingKeyOutput : public KeyOutput {
public:
    static constexpr KeyTarget kFirstWindow = 1;

    KeyTarget focusTarget() override;
    void setFocus(KeyTarget window); // 0: no window has the focus

    // While held, edits are being typed but do not arrive, as into a client that does not
    // read its keys; release() delivers them (those cancelled meanwhile are dropped).
    void hold();
    void release();

    // Characters the output has no key for: an edit ends at the first of them.
    void setUntypable(const std::u32string &characters);

    std::shared_ptr<UserInputWatch> watchUser() override;
    // The user presses a key or a mouse button on a real device: every chain whose watch
    // has begun types nothing more.
    void userActs();

    std::u32string text(KeyTarget window = kFirstWindow) const;
    std::string textUtf8(KeyTarget window = kFirstWindow) const;
    int backspaces() const;
    int enters() const;
    int characters() const;
    void clear();

protected:
    void queue(const std::shared_ptr<KeyJob> &job) override;

private:
    void deliver(const std::shared_ptr<KeyJob> &job); // with m_mutex held

    mutable std::mutex m_mutex;
    KeyTarget m_focus = kFirstWindow;
    std::map<KeyTarget, std::u32string> m_windows;
    bool m_held = false;
    std::deque<std::shared_ptr<KeyJob>> m_waiting;
    std::vector<std::weak_ptr<UserInputWatch>> m_watches;
    std::u32string m_untypable;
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
