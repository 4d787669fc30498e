#pragma once
// The one hand-off from the worker to its view. Synchronize runs a step where the view wants
// it (the window's thread for the launcher; the sending thread, one step at a time, for the
// headless tool) and returns when it has run; an exception the step raised is raised again in
// the caller.
#include <functional>

class Mailbox {
public:
    virtual ~Mailbox() = default;
    virtual void Synchronize(const std::function<void()>& step) = 0;
};
