#pragma once
// The one hand-off from the worker to the main thread. Synchronize runs a step on the main
// thread and returns when it has run; an exception the step raised is raised again in the caller.
#include <functional>

class Mailbox {
public:
    virtual ~Mailbox() = default;
    virtual void Synchronize(const std::function<void()>& step) = 0;
};
