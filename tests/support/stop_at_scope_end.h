#pragma once
// Stops and joins a thread when the scope ends. Declared after the spies on the thread's
// signals, it makes them go only once the thread can emit no more, also when a check fails
// midway and the test returns early.
template <class Thread>
struct StopAtScopeEnd {
    Thread &thread;
    ~StopAtScopeEnd()
    {
        thread.requestStop();
        thread.wait();
    }
};
