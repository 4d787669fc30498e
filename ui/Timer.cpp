/*
 * Gives each TTimer a hidden message-only window whose user data points back at the timer, so the
 * one window procedure finds the right object. Restart is the single place the system timer is
 * set: the constructor and both setters go through it. WM_TIMER with the timer's id calls OnTimer.
 */
#include "ui/Timer.h"

#include "ui/Guarded.h"

#include <stdexcept>
#include <string>

namespace {
const char kTimerClass[] = "TorvaneTimer";
constexpr UINT_PTR kTimerId = 1;
}  // namespace

TTimer::TTimer() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc{};
    // The class is registered once per process; later timers find it and reuse it.
    if (!GetClassInfoExA(instance, kTimerClass, &wc)) {
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = TimerProc;
        wc.hInstance = instance;
        wc.lpszClassName = kTimerClass;
        if (!RegisterClassExA(&wc))
            throw std::runtime_error(std::string("Cannot register the window class ") + kTimerClass);
    }
    hwnd_ = CreateWindowExA(0, kTimerClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!hwnd_)
        throw std::runtime_error("Cannot create the timer's window");
    // Set after creation, so messages sent during CreateWindowExA find no timer and go to
    // DefWindowProcA.
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Starts ticking at once with the defaults: enabled, every 1000 milliseconds.
    Restart();
}

// The timer is killed before the window that receives its messages is destroyed.
TTimer::~TTimer() {
    KillTimer(hwnd_, kTimerId);
    DestroyWindow(hwnd_);
}

void TTimer::SetInterval(UINT milliseconds) {
    interval_ = milliseconds;
    Restart();
}

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Restart();
}

void TTimer::Restart() {
    // Killing first means a changed interval replaces the old timer instead of adding one; an
    // interval of 0 leaves the timer stopped.
    KillTimer(hwnd_, kTimerId);
    if (enabled_ && interval_ > 0)
        SetTimer(hwnd_, kTimerId, interval_, nullptr);
}

LRESULT CALLBACK TTimer::TimerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return Guarded(nullptr, [&]() -> LRESULT {
        auto* timer = reinterpret_cast<TTimer*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (timer && msg == WM_TIMER && wParam == kTimerId) {
            if (timer->OnTimer)
                timer->OnTimer();
            return 0;
        }
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    });
}
