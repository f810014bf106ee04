#include "recognize/one_shot_typing.h"

#include <QDebug>

#include <mutex>

// The typing outlives nothing: a typist called after its owner is gone types nothing.
struct OneShotTyping::Shared {
    std::mutex mutex; // one text at a time through the typing
    LiveTyping typing;
};

OneShotTyping::OneShotTyping(WordsNotTypedNotice notice) : m_shared(std::make_shared<Shared>())
{
    m_shared->typing.setWordsNotTypedNotice(this, std::move(notice));
}

OneShotTyping::~OneShotTyping() { m_shared->typing.clearWordsNotTypedNotice(this); }

void OneShotTyping::pressed() { m_press = PressPlace::now(); }

TypingWindow OneShotTyping::released()
{
    const TypingWindow window = TypingWindow::decide(m_press);
    m_press.reset();
    return window;
}

void OneShotTyping::accepted(const TypingWindow &window) { m_accepted.push_back(window); }

OneShotTyping::Typist OneShotTyping::next()
{
    if (m_accepted.empty()) {
        qWarning() << "one-shot typing: a result without its request; its window is the focused one";
        return typist(TypingWindow::decide(std::nullopt));
    }
    const TypingWindow window = m_accepted.front();
    m_accepted.pop_front();
    return typist(window);
}

OneShotTyping::Typist OneShotTyping::typist(const TypingWindow &window)
{
    std::weak_ptr<Shared> weak = m_shared;
    return [weak, window](const std::string &utf8) {
        const std::shared_ptr<Shared> shared = weak.lock();
        if (!shared)
            return;
        std::lock_guard<std::mutex> lock(shared->mutex);
        // One utterance of one reply: its keys end by the deadline after now, and once they
        // are through a window that does not hold the text is told.
        shared->typing.beginUtterance(LiveTyping::Clock::now(), window);
        shared->typing.onResult(1, utf8, {}, true);
        shared->typing.endUtterance();
    };
}

