#pragma once
// A picture button: an image that shows Pic when idle, PicUp while the pointer is over it and
// PicDown while the left button is held on it. Clicks are the image's ordinary OnClick.
//
//   state                  shown     left by
//   idle                   Pic       enter: hovered
//   hovered                PicUp     down: hovered+pressed; leave: idle
//   hovered and pressed    PicDown   up: hovered (after OnClick); leave: pressed outside
//   pressed outside        Pic       enter: hovered+pressed; up: idle, picture unchanged
#include "ui/Events.h"
#include "ui/Image.h"

class TImgBtn : public TImage {
public:
    explicit TImgBtn(TForm& owner) : TImage(owner) {}

    // Setting Pic also shows it; PicUp and PicDown are only kept until needed.
    const TPicture& Pic() const { return pic_; }
    void SetPic(const TPicture& picture);
    const TPicture& PicUp() const { return picUp_; }
    void SetPicUp(const TPicture& picture) { picUp_ = picture; }
    const TPicture& PicDown() const { return picDown_; }
    void SetPicDown(const TPicture& picture) { picDown_ = picture; }

    // Raised after the button's own handling of the message.
    TOnMouseEvent OnMouseEnter;
    TOnMouseEvent OnMouseLeave;
    TOnMouseEvent OnMouseDown;
    TOnMouseEvent OnMouseUp;

    // False: no picture changes and none of the four events above; clicks still work.
    bool Supported = true;

    bool Hovered() const { return hovered_; }
    bool Pressed() const { return pressed_; }

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    // The button came up: not pressed any more, and PicUp when the pointer is over it.
    void Release();

    TPicture pic_;
    TPicture picDown_;
    TPicture picUp_;
    bool hovered_ = false;
    bool pressed_ = false;
};
