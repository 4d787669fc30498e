#pragma once
// A control that is a child window of its form: drop-down lists, check boxes, panels. The
// form passes the notifications a child sends its parent (colours, owner drawing, commands)
// back to the control that owns the child.
#include "ui/Gdi.h"

#include <windows.h>

#include <string>

class TForm;

class TWinControl {
public:
    virtual ~TWinControl();
    TWinControl(const TWinControl&) = delete;
    TWinControl& operator=(const TWinControl&) = delete;

    HWND Handle() const { return hwnd_; }
    TForm& Owner() const { return owner_; }

    virtual void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    bool Visible() const;
    void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);

    // Finds the control of a child window and lets it answer a message its parent received.
    static bool Reflect(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

protected:
    // Creates the child window of the given class and style on the form, visible.
    TWinControl(TForm& owner, const char* className, DWORD style, DWORD exStyle = 0);
    // A parent notification about this control; true when answered.
    virtual bool OnParentMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    TForm& owner_;
    HWND hwnd_ = nullptr;
};
