#pragma once
// The launcher's mailbox. A step from the worker travels as a private message, sent with
// SendMessage, to a message-only window of the main thread: the worker waits while the main
// thread runs the step inside its message loop, and an error the step raises is raised again in
// the worker. Once the window is gone (closed, destroyed, its thread ended) Synchronize raises
// WindowGone instead of waiting for a loop that will not come.
//
// Posted steps wait in a queue of the mailbox; one posted message wakes the main thread for all
// that arrived meanwhile, and a timer for one whose time has not come. A sent step first runs
// every step posted before it.
//
// The mailbox must outlive every worker that uses it.
#include <windows.h>

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "update/view/Mailbox.h"

class WindowGone : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WindowMailbox : public Mailbox {
public:
    // Made on the thread that runs the message loop.
    WindowMailbox();
    ~WindowMailbox() override;  // destroys the window; on the main thread
    WindowMailbox(const WindowMailbox&) = delete;
    WindowMailbox& operator=(const WindowMailbox&) = delete;

    // On the main thread the step simply runs.
    void Synchronize(const std::function<void()>& step) override;
    // Any thread; WindowGone once the window is gone, like Synchronize.
    void Post(std::function<void()> step, Clock::time_point notBefore = Clock::time_point()) override;

    // Refuses every later step, and steps already on their way, with WindowGone (the main
    // window is closing). Any thread.
    void Close();

    HWND Window() const { return window_; }

private:
    struct Delivery;
    struct Posted {
        std::function<void()> step;
        Clock::time_point notBefore;
    };
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Main thread: runs the posted steps in order; dueOnly stops at one whose time has not come
    // and sets the timer for it. A step's error is kept for the next Synchronize.
    void RunPosted(bool dueOnly);
    // Main thread: the first error of a posted step, raised once.
    void RaisePostedError();

    const DWORD mainThread_;
    std::atomic<HWND> window_{nullptr};
    std::atomic<bool> closed_{false};
    std::mutex postedMutex_;
    std::deque<Posted> posted_;
    bool wakePosted_ = false;          // a wake-up message is on its way; under postedMutex_
    std::exception_ptr postedError_;   // main thread only
};
