#pragma once
// A scripted one-shot recognizer for the recognize threads: answers every request with a
// set text (and, for voice search, a set intention record), can hold the thread inside a
// request, and records what it was asked. Rig starts a link's thread with it and spies on
// the thread's signals.

#include "recognize/recognize_thread.h"

#include <QSignalSpy>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

class ScriptedOneShot : public OneShotRecognizer {
public:
    std::string DoRecorde(int mode, const QByteArray &pcm) override
    {
        waitIfHeld();
        std::lock_guard<std::mutex> l(m);
        calls.push_back({mode, pcm});
        return text;
    }
    std::string RecognizeRunIntelligence(int mode, const QByteArray &pcm, NLU_INTENTIONS_ *intentions) override
    {
        waitIfHeld();
        std::lock_guard<std::mutex> l(m);
        calls.push_back({mode, pcm});
        *intentions = record;
        intentions->sentence = text;
        return text;
    }
    void hold()
    {
        std::lock_guard<std::mutex> l(m);
        held = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> l(m);
        held = false;
        cv.notify_all();
    }
    int callCount()
    {
        std::lock_guard<std::mutex> l(m);
        return int(calls.size());
    }
    bool busy()
    {
        std::lock_guard<std::mutex> l(m);
        return waiting;
    }

    std::string text;
    NLU_INTENTIONS_ record; // handed out with the sentence by RecognizeRunIntelligence
    std::vector<std::pair<int, QByteArray>> calls;

private:
    void waitIfHeld()
    {
        std::unique_lock<std::mutex> l(m);
        waiting = true;
        cv.wait(l, [this] { return !held; });
        waiting = false;
    }
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool waiting = false;
};

template <class Thread>
struct Rig {
    ScriptedOneShot oneShot;
    Thread thread;
    QSignalSpy results{&thread, SIGNAL(SendRecongnizeResultSignal(string, int))};
    QSignalSpy toasts{&thread, SIGNAL(ShowTrackCursorSignal(string))};
    Rig()
    {
        thread.setOneShotRecognizer(&oneShot);
        thread.start();
    }
    // The thread may still be emitting (a toast, a result) when a test ends: it is stopped
    // and joined while the spies that record its signals still live.
    ~Rig()
    {
        oneShot.release();
        thread.requestStop();
        thread.wait();
    }
};
