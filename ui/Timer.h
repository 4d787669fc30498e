#pragma once
// A timer that runs its handler on the thread that made it, every Interval milliseconds
// while Enabled. It has a hidden window of its own, so it needs no form.
#include "ui/Events.h"

#include <windows.h>

class TTimer {
public:
    TTimer();
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    UINT Interval() const { return interval_; }
    void SetInterval(UINT milliseconds);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    TNotifyEvent OnTimer;

private:
    static LRESULT CALLBACK TimerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void Restart();

    HWND hwnd_ = nullptr;
    UINT interval_ = 1000;
    bool enabled_ = true;
};
