#pragma once
// The launcher's mailbox. A step from the worker travels as a private message, sent with
// SendMessage, to a message-only window of the main thread: the worker waits while the main
// thread runs the step inside its message loop, and an error the step raises is raised again in
// the worker. Once the window is gone (closed, destroyed, its thread ended) Synchronize raises
// WindowGone instead of waiting for a loop that will not come.
//
// The mailbox must outlive every worker that uses it.
#include <windows.h>

#include <atomic>
#include <functional>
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

    // Refuses every later step, and steps already on their way, with WindowGone (the main
    // window is closing). Any thread.
    void Close();

    HWND Window() const { return window_; }

private:
    struct Delivery;
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    const DWORD mainThread_;
    std::atomic<HWND> window_{nullptr};
    std::atomic<bool> closed_{false};
};
