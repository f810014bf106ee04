#pragma once
// Text of a one-shot recording that is typed for the user (a translation, or the recognised
// text itself when there is nothing to translate), typed as an utterance is: into the window
// its key decided (TypingWindow: the window focused at the press, or the one the user moved
// to by a press of their own while holding the key), as one edit that goes nowhere else and
// types nothing once the user has acted since, and told once through the notice when that
// window does not end up holding it whole.
//
// GUI thread: pressed() at the key's press, released() at its release, accepted() once the
// recording's request is queued, next() when its result comes back (results come in the
// order their requests were accepted). The typist may be called later, at most once.

#include "recognize/live_dictation.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class OneShotTyping {
public:
    using Typist = std::function<void(const std::string &utf8)>;

    explicit OneShotTyping(WordsNotTypedNotice notice);
    ~OneShotTyping();
    OneShotTyping(const OneShotTyping &) = delete;
    OneShotTyping &operator=(const OneShotTyping &) = delete;

    // The key was pressed: where the user is now.
    void pressed();
    // The key was released: its window, decided now (without a press: the window focused now).
    TypingWindow released();
    // The recording's request was queued; its result will be typed in `window`.
    void accepted(const TypingWindow &window);
    // The typist of the oldest accepted request whose result has not come yet.
    Typist next();
    // A typist for the window (keys in UTF-8).
    Typist typist(const TypingWindow &window);

private:
    struct Shared;
    const std::shared_ptr<Shared> m_shared;
    std::optional<PressPlace> m_press;
    // Bounded by the recognize queue: at most one request waits, one runs, and each result
    // takes its own.
    std::deque<TypingWindow> m_accepted;
};
