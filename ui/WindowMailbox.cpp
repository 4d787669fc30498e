/*
 * Carries steps from worker threads to the main thread through a message-only window. Synchronize
 * sends a registered message carrying a Delivery on the worker's stack and blocks until the window
 * procedure has run the step, after first running the posted steps and raising a pending posted
 * error. Post appends to a mutex-guarded queue and posts at most one wake-up message until that
 * message is handled. closed_ and window_ are atomics shared with workers, and WM_NCDESTROY clears
 * both.
 */
#include "ui/WindowMailbox.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

namespace {

const char MailboxClassName[] = "TorvaneMailbox";

// A message number of our own: should the handle of a destroyed window ever be reused, the
// window that gets it ignores the message instead of reading our pointer.
UINT RunStepMessage() {
    static const UINT message = RegisterWindowMessageA("TorvaneMailboxRunStep");
    return message;
}

UINT RunPostedMessage() {
    static const UINT message = RegisterWindowMessageA("TorvaneMailboxRunPosted");
    return message;
}

// The timer that wakes the main thread for a posted step whose time has not come.
constexpr UINT_PTR PostedTimer = 1;

std::string LastErrorText() { return std::to_string(GetLastError()); }

}  // namespace

// Lives on the worker's stack for the whole SendMessageA call; ran tells Synchronize whether the
// window procedure reached the step at all.
struct WindowMailbox::Delivery {
    const std::function<void()>* step;
    std::exception_ptr error;
    bool ran = false;
};

WindowMailbox::WindowMailbox() : mainThread_(GetCurrentThreadId()) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (!GetClassInfoExA(instance, MailboxClassName, &windowClass)) {
        // Cleared again because a failed GetClassInfoExA may have written into it.
        windowClass = WNDCLASSEXA{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &WindowMailbox::WindowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = MailboxClassName;
        // Another thread may register the class between the lookup and this call; that case is
        // accepted.
        if (!RegisterClassExA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            throw std::runtime_error("Cannot register the mailbox window class (error " + LastErrorText() + ")");
    }
    // RegisterWindowMessageA returns 0 on failure; both numbers are cached by their functions for
    // later use.
    if (RunStepMessage() == 0 || RunPostedMessage() == 0)
        throw std::runtime_error("Cannot register the mailbox message (error " + LastErrorText() + ")");
    // this goes in as the creation parameter so WM_NCCREATE stores it before any other message
    // arrives.
    HWND window = CreateWindowExA(0, MailboxClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    if (!window)
        throw std::runtime_error("Cannot create the mailbox window (error " + LastErrorText() + ")");
    window_ = window;
}

WindowMailbox::~WindowMailbox() {
    Close();
    // exchange makes workers see no window before it is destroyed, and DestroyWindow runs only if
    // WM_NCDESTROY has not already cleared window_.
    if (HWND window = window_.exchange(nullptr))
        DestroyWindow(window);
}

void WindowMailbox::Close() { closed_ = true; }

void WindowMailbox::Synchronize(const std::function<void()>& step) {
    // On the main thread nothing is sent: earlier posted steps run first, then any error they
    // left, then the step, keeping the same order as a sent step.
    if (GetCurrentThreadId() == mainThread_) {
        RunPosted(false);
        RaisePostedError();
        step();
        return;
    }
    // One read of window_, so the check and the send use the same handle.
    HWND window = window_;
    if (closed_ || !window)
        throw WindowGone("The main window is gone: the step was not run");
    Delivery delivery{&step, nullptr, false};
    // Returns at once for a destroyed window, and when the main thread ends without running it.
    SendMessageA(window, RunStepMessage(), 0, reinterpret_cast<LPARAM>(&delivery));
    // ran is false when the procedure refused the step because the mailbox was closed, or when the
    // message was never handled.
    if (!delivery.ran)
        throw WindowGone("The main window is gone: the step was not run");
    if (delivery.error)
        std::rethrow_exception(delivery.error);
}

void WindowMailbox::Post(std::function<void()> step, Clock::time_point notBefore) {
    HWND window = window_;
    if (closed_ || !window)
        throw WindowGone("The main window is gone: the step was not posted");
    // Only the first Post since the last wake-up posts a message: three posts before the main
    // thread looks give one message that runs all three.
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(postedMutex_);
        posted_.push_back(Posted{std::move(step), notBefore});
        wake = !wakePosted_;
        wakePosted_ = true;
    }
    // If posting fails the flag is reset, so the next Post tries to post again.
    if (wake && !PostMessageA(window, RunPostedMessage(), 0, 0)) {
        std::lock_guard<std::mutex> lock(postedMutex_);
        wakePosted_ = false;
        throw WindowGone("The main window is gone: the step was not posted");
    }
}

void WindowMailbox::RunPosted(bool dueOnly) {
    for (;;) {
        Posted next;
        {
            std::lock_guard<std::mutex> lock(postedMutex_);
            // Once closed, queued steps are dropped unrun.
            if (closed_)
                posted_.clear();
            if (posted_.empty())
                return;
            if (dueOnly) {
                const Clock::time_point now = Clock::now();
                // Only the front step's time is checked, so a later step that is already due waits
                // behind it. Example: due in 1.2 ms, ceil gives a 2 ms timer, never 1 ms early.
                // The default notBefore is the clock's epoch, so such a step runs at once.
                if (posted_.front().notBefore > now) {
                    const auto wait =
                        std::chrono::ceil<std::chrono::milliseconds>(posted_.front().notBefore - now).count();
                    SetTimer(window_, PostedTimer, static_cast<UINT>(wait), nullptr);
                    return;
                }
            }
            next = std::move(posted_.front());
            posted_.pop_front();
        }
        // Nothing may unwind into Windows: the error waits for the worker's next sent step.
        try {
            next.step();
        } catch (...) {
            // Only the first error is kept; later ones are dropped until RaisePostedError takes
            // it.
            if (!postedError_)
                postedError_ = std::current_exception();
        }
    }
}

void WindowMailbox::RaisePostedError() {
    if (std::exception_ptr error = std::exchange(postedError_, nullptr))
        std::rethrow_exception(error);
}

LRESULT CALLBACK WindowMailbox::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<WindowMailbox*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self && message == RunStepMessage() && RunStepMessage() != 0) {
        auto* delivery = reinterpret_cast<Delivery*>(lParam);
        // A closed mailbox answers without running the step and leaves ran false, which
        // Synchronize turns into WindowGone.
        if (self->closed_)
            return 0;
        // Nothing may unwind into Windows: the error goes back to the worker instead.
        try {
            self->RunPosted(false);
            self->RaisePostedError();
            (*delivery->step)();
        } catch (...) {
            delivery->error = std::current_exception();
        }
        delivery->ran = true;
        return 1;
    }
    if (self && message == RunPostedMessage() && RunPostedMessage() != 0) {
        {
            std::lock_guard<std::mutex> lock(self->postedMutex_);
            // The flag is cleared before running, so a Post made during the run posts a fresh
            // wake-up instead of being missed.
            self->wakePosted_ = false;
        }
        self->RunPosted(true);
        return 0;
    }
    if (self && message == WM_TIMER && wParam == PostedTimer) {
        // Killed first so the timer fires once; RunPosted sets it again if the front step is still
        // early.
        KillTimer(hwnd, PostedTimer);
        self->RunPosted(true);
        return 0;
    }
    if (self && message == WM_NCDESTROY) {
        self->closed_ = true;
        // Later messages find no mailbox in the user data and go straight to DefWindowProcA.
        self->window_ = nullptr;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
