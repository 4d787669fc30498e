/*
 * Runs a borderless popup window that paints its windowless controls in one buffered pass and
 * routes each mouse message to a control or to the form's own handlers. Controls register through
 * AddControl; their list order is both the paint order and, reversed, the hit-test order, so the
 * last one added is on top. Mouse messages pass through RouteMouse, which first updates the
 * hovered control and then picks a target: the form when it holds the mouse, else the captured
 * control, else the enabled control under the pointer, else the form where no control lies. The
 * window is hidden on close, never destroyed, until the form object dies.
 */
#include "ui/Form.h"

#include "ui/Control.h"
#include "ui/Guarded.h"
#include "ui/Picture.h"
#include "ui/WinControl.h"

#include <windowsx.h>

#include <algorithm>
#include <stdexcept>

namespace {

const char kFormClass[] = "TorvaneForm";

// Fixed pixel height: the layouts are in pixels and are not scaled with the screen's DPI.
GdiFont MakeFont(int weight) {
    // A negative height asks for the character height, not the cell height, in pixels.
    GdiFont font(CreateFontA(-11, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "MS Sans Serif"));
    if (!font)
        throw std::runtime_error("Cannot create the font MS Sans Serif");
    return font;
}

// Half-open test: right and bottom edges are outside, as with Windows rectangles.
bool PointIn(const RECT& r, POINT p) { return p.x >= r.left && p.y >= r.top && p.x < r.right && p.y < r.bottom; }

}  // namespace

TForm::TForm(const std::string& caption, int clientWidth, int clientHeight)
    : width_(clientWidth), height_(clientHeight), font_(MakeFont(FW_NORMAL)), boldFont_(MakeFont(FW_BOLD)),
      background_(CreateSolidBrush(GetSysColor(COLOR_BTNFACE))) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc{};
    // The class is registered once per process; later forms find it and reuse it.
    if (!GetClassInfoExA(instance, kFormClass, &wc)) {
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = StaticWndProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        // The program's icon (resource 1 of cmake/WindowsProgram.cmake) on the taskbar button and
        // in Alt-Tab; a program without one gets Windows' default.
        wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
        wc.lpszClassName = kFormClass;
        if (!RegisterClassExA(&wc))
            throw std::runtime_error("Cannot register the window class " + std::string(kFormClass));
    }
    // No border: the window rectangle is the client rectangle.
    hwnd_ = CreateWindowExA(WS_EX_APPWINDOW, kFormClass, caption.c_str(), WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                            clientWidth, clientHeight, nullptr, nullptr, instance, this);
    if (!hwnd_)
        throw std::runtime_error("Cannot create the window " + caption);
}

TForm::~TForm() {
    if (hwnd_) {
        // Cleared first so that messages sent during destruction go to DefWindowProcA instead of
        // this object's members.
        SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

void TForm::SetPosition(TPosition position, const TForm* over) {
    // Throws before any change, so the earlier placement stays in force.
    if (position == TPosition::OverForm && !over)
        throw std::invalid_argument("Centring over a form needs the form");
    position_ = position;
    // Only the pointer is kept: it is read again at each Show, so that form must still exist then.
    centreOver_ = over;
}

void TForm::MoveTo(int left, int top) {
    SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int TForm::Left() const {
    RECT r;
    GetWindowRect(hwnd_, &r);
    return r.left;
}

int TForm::Top() const {
    RECT r;
    GetWindowRect(hwnd_, &r);
    return r.top;
}

void TForm::PlaceOnShow() {
    // Centres on the primary screen; for a 400x300 form on 1920x1080 the corner is (760, 390).
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (position_ == TPosition::Designed)
        return;
    if (position_ == TPosition::OverForm)
        GetWindowRect(centreOver_->Handle(), &area);
    MoveTo(area.left + (area.right - area.left - width_) / 2, area.top + (area.bottom - area.top - height_) / 2);
}

void TForm::Show() {
    PlaceOnShow();
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    // Paints at once instead of waiting for the message loop to send WM_PAINT.
    UpdateWindow(hwnd_);
}

void TForm::Hide() { ShowWindow(hwnd_, SW_HIDE); }

bool TForm::Visible() const { return IsWindowVisible(hwnd_) != FALSE; }

void TForm::Close() {
    // OnClose runs while the form is still visible, and an exception from it skips the hiding and
    // the quit.
    if (OnClose)
        OnClose();
    Hide();
    if (quitOnClose_)
        PostQuitMessage(0);
}

void TForm::SetEnabled(bool enabled) { EnableWindow(hwnd_, enabled ? TRUE : FALSE); }

bool TForm::Enabled() const { return IsWindowEnabled(hwnd_) != FALSE; }

void TForm::SetBackground(const TPicture& picture) {
    // The new brush is made before the old one is replaced, so a failure keeps the current
    // background.
    GdiBrush brush(CreatePatternBrush(picture.Handle()));
    if (!brush)
        throw std::runtime_error("Cannot make a brush of the background picture");
    background_ = std::move(brush);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void TForm::SetBackgroundColor(COLORREF color) {
    background_ = GdiBrush(CreateSolidBrush(color));
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void TForm::SetShape(GdiRegion region) {
    if (!SetWindowRgn(hwnd_, region.Get(), TRUE))
        throw std::runtime_error("Cannot give the window its shape");
    // Released only after success; on failure the region's destructor still deletes it.
    region.Release();  // the window owns it now
}

void TForm::DoCreate() {
    if (OnCreate)
        OnCreate();
}

TControl* TForm::ControlAt(POINT point, bool allowDisabled) const {
    // Searched from the end, the opposite of the paint order, so the control painted last wins.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        TControl* control = *it;
        if (control->Visible() && (allowDisabled || control->Enabled()) && PointIn(control->BoundsRect(), point))
            return control;
    }
    return nullptr;
}

void TForm::AddControl(TControl* control) { controls_.push_back(control); }

void TForm::RemoveControl(TControl* control) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    // Clears every pointer to the removed control so no later enter, leave or captured message
    // reaches it; it gets no CM_MOUSELEAVE.
    if (hovered_ == control)
        hovered_ = nullptr;
    if (captured_ == control) {
        captured_ = nullptr;
        if (GetCapture() == hwnd_)
            ReleaseCapture();
    }
}

void TForm::ControlChanged(TControl*) { RecheckHover(); }

void TForm::InvalidateArea(const RECT& area) { InvalidateRect(hwnd_, &area, FALSE); }

void TForm::CaptureMouse(TControl* control) {
    captured_ = control;
    // Releasing touches only the control capture; formCaptured_ is left as it is.
    if (control)
        SetCapture(hwnd_);
    else if (GetCapture() == hwnd_)
        ReleaseCapture();
}

// A control that appears, vanishes or is disabled under a still pointer gets its enter or
// leave without waiting for the next move.
void TForm::RecheckHover() {
    SetHovered(pointerInside_ ? ControlAt(lastPointer_, false) : nullptr);
}

void TForm::SetHovered(TControl* control) {
    if (control == hovered_)
        return;
    TControl* left = hovered_;
    hovered_ = control;
    // The old control hears its leave before the new one hears its enter.
    if (left)
        left->Perform(CM_MOUSELEAVE);
    // A leave handler that changes the form, say through ControlChanged, may already have moved
    // hovered_ on; then this enter is skipped.
    if (control && hovered_ == control)
        control->Perform(CM_MOUSEENTER);
}

void TForm::RouteMouse(UINT msg, WPARAM wParam, LPARAM lParam) {
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const RECT client{0, 0, width_, height_};
    // Kept for RecheckHover, so a control that changes under a still pointer can be hit-tested
    // again.
    pointerInside_ = PointIn(client, point);
    lastPointer_ = point;
    // One leave request per entry: WM_MOUSELEAVE and WM_CAPTURECHANGED clear the flag so the next
    // move asks again.
    if (msg == WM_MOUSEMOVE && !trackingLeave_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
        trackingLeave_ = TrackMouseEvent(&track) != FALSE;
    }
    SetHovered(pointerInside_ ? ControlAt(point, false) : nullptr);

    // After a left press on the form's surface, every message goes to the form even over controls
    // or outside the window, until the left button comes up.
    if (formCaptured_) {
        FormMouse(msg, point);
        return;
    }
    TControl* target = captured_ ? captured_ : ControlAt(point, false);
    if (target) {
        // Client coordinates become control-relative: a press at (50, 30) on a control whose
        // corner is (40, 20) arrives as (10, 10).
        target->Perform(msg, wParam, MAKELPARAM(point.x - target->Left(), point.y - target->Top()));
        return;
    }
    // A disabled control under the pointer swallows the message instead of letting it fall through
    // to the form.
    if (!ControlAt(point, true))
        FormMouse(msg, point);
}

void TForm::FormMouse(UINT msg, POINT point) {
    // Moves keep the left-button value, but OnMouseMove takes no button.
    TMouseButton button = TMouseButton::mbLeft;
    switch (msg) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        button = TMouseButton::mbRight;
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        button = TMouseButton::mbMiddle;
        break;
    default:
        break;
    }
    switch (msg) {
    case WM_MOUSEMOVE:
        if (OnMouseMove)
            OnMouseMove(point.x, point.y);
        break;
    case WM_LBUTTONDOWN:
        // Only a left press takes the mouse; right and middle presses do not.
        formCaptured_ = true;
        SetCapture(hwnd_);
        [[fallthrough]];
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (OnMouseDown)
            OnMouseDown(button, point.x, point.y);
        break;
    case WM_LBUTTONUP:
        formCaptured_ = false;
        if (GetCapture() == hwnd_)
            ReleaseCapture();
        [[fallthrough]];
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        if (OnMouseUp)
            OnMouseUp(button, point.x, point.y);
        break;
    default:
        break;
    }
}

void TForm::PaintClient() {
    ScopedPaint paint(hwnd_);
    const RECT& area = paint.Area();
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0)
        return;
    // Painted off screen and copied in one go, so that labels over the skin never flicker.
    MemoryDC buffer(paint.Dc());
    GdiBitmap pixels(CreateCompatibleBitmap(paint.Dc(), w, h));
    ScopedSelectObject selectPixels(buffer.Get(), pixels.Get());
    // The buffer covers only the dirty area, so the origin is shifted to let controls paint in
    // client coordinates; for an area from (100, 50) the client point (100, 50) lands on the
    // buffer's pixel (0, 0).
    SetViewportOrgEx(buffer.Get(), -area.left, -area.top, nullptr);
    // Keeps a pattern background tiled from the client corner whatever part is repainted.
    SetBrushOrgEx(buffer.Get(), -area.left, -area.top, nullptr);
    FillRect(buffer.Get(), &area, background_.Get());
    ScopedSelectObject selectFont(buffer.Get(), font_.Get());
    for (TControl* control : controls_) {
        RECT overlap;
        if (control->Visible() && IntersectRect(&overlap, &control->BoundsRect(), &area)) {
            // The saved state undoes each control's clip and any changes it makes to the DC before
            // the next control paints.
            const int saved = SaveDC(buffer.Get());
            IntersectClipRect(buffer.Get(), control->Left(), control->Top(), control->BoundsRect().right,
                              control->BoundsRect().bottom);
            control->Paint(buffer.Get());
            RestoreDC(buffer.Get(), saved);
        }
    }
    // Reset so that the source point (0, 0) of the copy is the buffer's first pixel.
    SetViewportOrgEx(buffer.Get(), 0, 0, nullptr);
    BitBlt(paint.Dc(), area.left, area.top, w, h, buffer.Get(), 0, 0, SRCCOPY);
}

LRESULT TForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;  // WM_PAINT fills the background with the controls
    case WM_PAINT:
        PaintClient();
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        RouteMouse(msg, wParam, lParam);
        return 0;
    case WM_MOUSELEAVE:
        trackingLeave_ = false;
        // While the mouse is held the moves keep coming and decide the hovered control.
        if (GetCapture() != hwnd_) {
            pointerInside_ = false;
            SetHovered(nullptr);
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != hwnd_) {
            captured_ = nullptr;
            formCaptured_ = false;
        }
        trackingLeave_ = false;
        return 0;
    case WM_CLOSE:
        // Close hides the window instead of letting DefWindowProcA destroy it.
        Close();
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_COMMAND: {
        LRESULT result = 0;
        // Messages that child windows send to their parent are offered to the child controls;
        // unanswered ones fall to default handling.
        if (TWinControl::Reflect(hwnd_, msg, wParam, lParam, result))
            return result;
        break;
    }
    default:
        break;
    }
    return DefWindowProcA(hwnd_, msg, wParam, lParam);
}

LRESULT CALLBACK TForm::StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* form = static_cast<TForm*>(create->lpCreateParams);
        form->hwnd_ = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Messages arriving before WM_NCCREATE, or after the destructor cleared the pointer, get
    // default handling.
    if (!form)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    // Guarded keeps exceptions from any handler out of the system's caller and shows them as an
    // error box.
    return Guarded(hwnd, [&] { return form->WndProc(msg, wParam, lParam); });
}
