#pragma once
// A check box with its own background and text colours.
#include "ui/Events.h"
#include "ui/WinControl.h"

#include <string>

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TForm& owner);

    void SetCaption(const std::string& caption);
    std::string Caption() const;
    bool Checked() const;
    void SetChecked(bool checked);

    void SetColor(COLORREF color);
    COLORREF Color() const { return color_; }
    void SetFontColor(COLORREF color);
    COLORREF FontColor() const { return fontColor_; }

    // The user toggled the box.
    TNotifyEvent OnClick;

protected:
    bool OnParentMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    COLORREF color_;
    COLORREF fontColor_;
    GdiBrush brush_;
};
