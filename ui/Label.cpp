/*
 * Each setter stores its value and repaints; Paint draws the caption with the owner form's shared
 * font.
 */
#include "ui/Label.h"

#include "ui/Form.h"

void TLabel::SetCaption(const std::string& caption) {
    // An unchanged caption causes no repaint, so repeated status updates cost nothing.
    if (caption == caption_)
        return;
    caption_ = caption;
    Invalidate();
}

void TLabel::SetFontColor(COLORREF color) {
    fontColor_ = color;
    Invalidate();
}

void TLabel::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    Invalidate();
}

void TLabel::SetBold(bool bold) {
    bold_ = bold;
    Invalidate();
}

void TLabel::Paint(HDC dc) {
    // The previous font goes back into the DC when the scope ends.
    ScopedSelectObject font(dc, bold_ ? Owner().BoldFont() : Owner().Font());
    SetBkMode(dc, TRANSPARENT);
    // A disabled label ignores its colour and uses the system's gray text colour.
    SetTextColor(dc, Enabled() ? fontColor_ : GetSysColor(COLOR_GRAYTEXT));
    RECT r = BoundsRect();
    // Status lines carry file paths: an "&" is a character, not an accelerator.
    const UINT align = alignment_ == TAlignment::taCenter         ? DT_CENTER
                       : alignment_ == TAlignment::taRightJustify ? DT_RIGHT
                                                                  : DT_LEFT;
    // Without vertical centring a single line sits at the top of the rectangle and is cut off at
    // its edges.
    DrawTextA(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r,
              align | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
}
