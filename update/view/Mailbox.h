#pragma once
// The one hand-off from the worker to its view. Synchronize runs a step where the view wants
// it (the window's thread for the launcher; the sending thread, one step at a time, for the
// headless tool) and returns when it has run; an exception the step raised is raised again in
// the caller. Post hands a step over without waiting for it.
#include <chrono>
#include <functional>

class Mailbox {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Mailbox() = default;
    virtual void Synchronize(const std::function<void()>& step) = 0;

    // Returns at once; step runs where Synchronize's steps run, after every step handed over
    // before it and before every one after it, and not before notBefore unless a Synchronize
    // step behind it is waiting. An error it raises comes back from the next Synchronize. Here
    // it runs at once, as a Synchronize step: right for views that run steps on the sending
    // thread.
    virtual void Post(std::function<void()> step, Clock::time_point notBefore = Clock::time_point()) {
        (void)notBefore;
        Synchronize(step);
    }
};
