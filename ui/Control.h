#pragma once
// A windowless control: a rectangle of its form that the form paints and feeds with mouse
// messages. Controls join their form's list when they are made, so creation order is painting
// order (later ones on top) and mouse order (the topmost one under the pointer gets the mouse).
#include "ui/Events.h"

#include <windows.h>

class TForm;

class TControl {
public:
    explicit TControl(TForm& owner);
    virtual ~TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    TForm& Owner() const { return owner_; }

    void SetBounds(int left, int top, int width, int height);
    int Left() const { return bounds_.left; }
    int Top() const { return bounds_.top; }
    int Width() const { return bounds_.right - bounds_.left; }
    int Height() const { return bounds_.bottom - bounds_.top; }
    // In the form's client coordinates.
    const RECT& BoundsRect() const { return bounds_; }

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    // Fires on a left release over the control when the press began on it.
    TNotifyEvent OnClick;

    // Hands the control one message, as the form does; mouse positions are relative to the control.
    LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

    // Draws the control at its bounds; dc is in the form's client coordinates.
    virtual void Paint(HDC dc) = 0;
    // Asks the form to repaint the control's rectangle.
    void Invalidate();

protected:
    // The control's message handler. The base takes the mouse on a left press and clicks on
    // the matching release; derived controls handle their messages and call it for the rest.
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void Click();

private:
    TForm& owner_;
    RECT bounds_{};
    bool visible_ = true;
    bool enabled_ = true;
    bool clicked_ = false;  // a left press began on the control
};
