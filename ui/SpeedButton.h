#pragma once
// A flat text button: only its caption until the pointer comes over it, then a thin raised
// frame, sunk while pressed.
#include "ui/Control.h"

#include <string>

class TSpeedButton : public TControl {
public:
    explicit TSpeedButton(TForm& owner) : TControl(owner) {}

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    COLORREF FontColor() const { return fontColor_; }
    void SetFontColor(COLORREF color);
    bool Flat() const { return flat_; }
    void SetFlat(bool flat);

    bool Hovered() const { return hovered_; }
    bool Down() const { return down_; }

    void Paint(HDC dc) override;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    std::string caption_;
    COLORREF fontColor_ = RGB(0, 0, 0);
    bool flat_ = true;
    bool hovered_ = false;
    bool down_ = false;
};
