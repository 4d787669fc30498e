/*
 * Paints a text button whose look follows its hover, press and flat state. The setters and WndProc
 * only record state and call Invalidate, so each change shows at the next Paint. WndProc takes
 * hover from CM_MOUSEENTER and CM_MOUSELEAVE and the press from the left-button messages.
 */
#include "ui/SpeedButton.h"

#include "ui/Form.h"

void TSpeedButton::SetCaption(const std::string& caption) {
    caption_ = caption;
    Invalidate();
}

void TSpeedButton::SetFontColor(COLORREF color) {
    fontColor_ = color;
    Invalidate();
}

void TSpeedButton::SetFlat(bool flat) {
    flat_ = flat;
    Invalidate();
}

LRESULT TSpeedButton::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // Hover changes are answered here and do not reach TControl::WndProc.
    case CM_MOUSEENTER:
        hovered_ = true;
        Invalidate();
        return 0;
    case CM_MOUSELEAVE:
        hovered_ = false;
        Invalidate();
        return 0;
    // The press and release only update the look; break passes them on to TControl::WndProc as
    // well.
    case WM_LBUTTONDOWN:
        down_ = true;
        Invalidate();
        break;
    case WM_LBUTTONUP:
        down_ = false;
        Invalidate();
        break;
    default:
        break;
    }
    return TControl::WndProc(msg, wParam, lParam);
}

namespace {
// A one-pixel frame, light on the top and left and dark on the bottom and right (or the other
// way round when sunk).
void Frame(HDC dc, RECT r, COLORREF topLeft, COLORREF bottomRight) {
    // ExtTextOutA with ETO_OPAQUE and no text fills the rectangle with the background colour,
    // which draws each edge without a brush.
    auto line = [dc](int l, int t, int rr, int b, COLORREF c) {
        RECT part{l, t, rr, b};
        SetBkColor(dc, c);
        ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &part, nullptr, 0, nullptr);
    };
    line(r.left, r.top, r.right, r.top + 1, topLeft);
    line(r.left, r.top, r.left + 1, r.bottom, topLeft);
    line(r.left, r.bottom - 1, r.right, r.bottom, bottomRight);
    line(r.right - 1, r.top, r.right, r.bottom, bottomRight);
}
}  // namespace

void TSpeedButton::Paint(HDC dc) {
    RECT r = BoundsRect();
    // Sunk only while pressed with the pointer still over the button; dragging off after a press
    // shows the raised frame again.
    const bool sunk = down_ && hovered_;
    const COLORREF light = fontColor_, dark = RGB(0, 0, 0);
    // Sunk swaps the colours; hovered, or not flat, draws the raised frame; flat and not hovered
    // draws no frame at all. The light colour is the font colour.
    if (sunk)
        Frame(dc, r, dark, light);
    else if (hovered_ || !flat_)
        Frame(dc, r, light, dark);
    ScopedSelectObject font(dc, Owner().Font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, Enabled() ? fontColor_ : GetSysColor(COLOR_GRAYTEXT));
    // Moving the caption one pixel right and down while sunk makes it look pushed in.
    if (sunk)
        OffsetRect(&r, 1, 1);
    DrawTextA(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}
