#pragma once
// The messages and handler types the controls share.
#include <windows.h>

#include <functional>

// Sent to a windowless control when the pointer comes onto it or leaves it.
constexpr UINT CM_MOUSEENTER = 0xB013;
constexpr UINT CM_MOUSELEAVE = 0xB014;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// A mouse message as a control receives it; positions are relative to the control.
struct TWMMouse {
    UINT Msg = 0;
    WPARAM Keys = 0;
    int XPos = 0;
    int YPos = 0;
};

using TNotifyEvent = std::function<void()>;
using TOnMouseEvent = std::function<void(const TWMMouse& msg)>;
using TMouseEvent = std::function<void(TMouseButton button, int x, int y)>;
using TMouseMoveEvent = std::function<void(int x, int y)>;
