#pragma once
// The mailbox of a program whose view is no window (the headless tool): a step runs at once on
// the thread that sends it, one step at a time, so the view is never used by two threads at
// once. A terminal does not care which thread writes to it, and handing every step to another
// thread would cost two thread switches a step, more than most steps do themselves.
#include <functional>
#include <mutex>

#include "update/view/Mailbox.h"

class SerialMailbox : public Mailbox {
public:
    // Any thread, the main one too; an exception of the step is raised in the caller.
    void Synchronize(const std::function<void()>& step) override {
        std::lock_guard<std::mutex> lock(mutex_);
        step();
    }

private:
    std::mutex mutex_;
};
