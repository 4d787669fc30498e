#include "ui/ImgBtn.h"

#include <windowsx.h>

void TImgBtn::SetPic(const TPicture& picture) {
    pic_ = picture;
    SetPicture(pic_);
}

namespace {
void Raise(const TOnMouseEvent& event, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (event)
        event(TWMMouse{msg, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
}
}  // namespace

void TImgBtn::Release() {
    if (!Supported)
        return;
    pressed_ = false;
    if (hovered_)
        SetPicture(picUp_);
}

LRESULT TImgBtn::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case CM_MOUSEENTER:
        if (!Supported)
            break;
        hovered_ = true;
        SetPicture(pressed_ ? picDown_ : picUp_);
        Raise(OnMouseEnter, msg, wParam, lParam);
        return 0;
    case CM_MOUSELEAVE:
        if (!Supported)
            break;
        hovered_ = false;
        SetPicture(pic_);
        Raise(OnMouseLeave, msg, wParam, lParam);
        return 0;
    case WM_LBUTTONDOWN: {
        const LRESULT result = TImage::WndProc(msg, wParam, lParam);
        if (Supported) {
            pressed_ = true;
            if (hovered_)
                SetPicture(picDown_);
            Raise(OnMouseDown, msg, wParam, lParam);
        }
        return result;
    }
    case WM_LBUTTONUP: {
        // The inherited handling clicks first, so OnClick runs while PicDown is still shown.
        LRESULT result;
        try {
            result = TImage::WndProc(msg, wParam, lParam);
        } catch (...) {
            // The button is up whatever the click handler did: a failed START must not leave
            // it showing PicDown under the pointer until the next press.
            Release();
            throw;
        }
        Release();
        if (Supported)
            Raise(OnMouseUp, msg, wParam, lParam);
        return result;
    }
    default:
        break;
    }
    return TImage::WndProc(msg, wParam, lParam);
}
