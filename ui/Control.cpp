/*
 * Base of the windowless controls: each one registers with its form on construction and leaves it
 * on destruction. Each change to bounds, visibility or enabled state repaints the affected area
 * and tells the form. WndProc turns a left press followed by a release into a click.
 */
#include "ui/Control.h"

#include "ui/Form.h"

#include <windowsx.h>

TControl::TControl(TForm& owner) : owner_(owner) { owner_.AddControl(this); }

TControl::~TControl() { owner_.RemoveControl(this); }

void TControl::SetBounds(int left, int top, int width, int height) {
    // Invalidating before and after the move repaints both the old and the new rectangle.
    Invalidate();
    bounds_ = RECT{left, top, left + width, top + height};
    Invalidate();
    owner_.ControlChanged(this);
}

void TControl::SetVisible(bool visible) {
    if (visible_ == visible)
        return;
    visible_ = visible;
    Invalidate();
    owner_.ControlChanged(this);
}

void TControl::SetEnabled(bool enabled) {
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    Invalidate();
    owner_.ControlChanged(this);
}

void TControl::Invalidate() { owner_.InvalidateArea(bounds_); }

LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) { return WndProc(msg, wParam, lParam); }

LRESULT TControl::WndProc(UINT msg, WPARAM, LPARAM lParam) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        clicked_ = true;
        owner_.CaptureMouse(this);
        break;
    case WM_LBUTTONUP: {
        owner_.CaptureMouse(nullptr);
        const bool wasClicked = clicked_;
        clicked_ = false;
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // Positions are relative to the control, so only a release inside 0..Width-1 and
        // 0..Height-1 counts as a click.
        if (wasClicked && x >= 0 && y >= 0 && x < Width() && y < Height())
            Click();
        break;
    }
    default:
        break;
    }
    return 0;
}

void TControl::Click() {
    if (OnClick)
        OnClick();
}
