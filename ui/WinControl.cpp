/*
 * Wraps one child window of a form per TWinControl and routes the form's child notifications back
 * to it. The constructor creates the child with a fresh id from the form and stores the object's
 * pointer as a window property; Reflect finds the child a message concerns, reads that property
 * and lets the control's OnParentMessage answer. Position and size are read from the window each
 * time and never cached.
 */
#include "ui/WinControl.h"

#include "ui/Form.h"

#include <stdexcept>

namespace {

const char kControlProperty[] = "TorvaneControl";

// WM_DRAWITEM names the child in its struct; WM_MEASUREITEM carries only the id, looked up among
// the parent's children; other messages are taken to carry the child's handle in lParam, and a
// zero lParam makes Reflect decline.
HWND ChildOfMessage(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_DRAWITEM:
        return reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
    case WM_MEASUREITEM:
        return GetDlgItem(parent, static_cast<int>(wParam));
    default:
        return reinterpret_cast<HWND>(lParam);
    }
}

}  // namespace

TWinControl::TWinControl(TForm& owner, const char* className, DWORD style, DWORD exStyle) : owner_(owner) {
    // Each child gets its own id so that WM_MEASUREITEM, which only carries the id, finds it.
    const auto id = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(owner.NextChildId()));
    hwnd_ = CreateWindowExA(exStyle, className, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 0, 0,
                            owner.Handle(), id,
                            GetModuleHandleA(nullptr), nullptr);
    if (!hwnd_)
        throw std::runtime_error(std::string("Cannot create a control of the class ") + className);
    // This property is how Reflect gets from a child handle back to its TWinControl.
    SetPropA(hwnd_, kControlProperty, this);
    // FALSE: the new font does not make the child redraw now.
    SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(owner.Font()), FALSE);
}

TWinControl::~TWinControl() {
    // The property goes before the window, so messages sent while the child is destroyed reach
    // Reflect with no control and are declined.
    RemovePropA(hwnd_, kControlProperty);
    DestroyWindow(hwnd_);
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
    MoveWindow(hwnd_, left, top, width, height, TRUE);
}

namespace {
RECT ParentRect(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    // The RECT's two corners are mapped as two points from screen to parent client coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
    return r;
}
}  // namespace

int TWinControl::Left() const { return ParentRect(hwnd_).left; }
int TWinControl::Top() const { return ParentRect(hwnd_).top; }
int TWinControl::Width() const {
    const RECT r = ParentRect(hwnd_);
    return r.right - r.left;
}
int TWinControl::Height() const {
    const RECT r = ParentRect(hwnd_);
    return r.bottom - r.top;
}

bool TWinControl::Visible() const { return (GetWindowLongA(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0; }
// SW_SHOWNA shows the child without activating it.
void TWinControl::SetVisible(bool visible) { ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE); }
bool TWinControl::Enabled() const { return IsWindowEnabled(hwnd_) != FALSE; }
void TWinControl::SetEnabled(bool enabled) { EnableWindow(hwnd_, enabled ? TRUE : FALSE); }

// By default no parent notification is answered, so the form handles it itself.
bool TWinControl::OnParentMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

bool TWinControl::Reflect(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    HWND child = ChildOfMessage(parent, msg, wParam, lParam);
    if (!child)
        return false;
    // Child windows made some other way have no property, so control is null and Reflect returns
    // false.
    auto* control = static_cast<TWinControl*>(GetPropA(child, kControlProperty));
    return control && control->OnParentMessage(msg, wParam, lParam, result);
}
