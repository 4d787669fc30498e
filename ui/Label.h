/*
 * Declares a text control whose four setters each trigger a repaint; the text is drawn during the
 * form's buffered paint, never straight to the screen.
 */
#pragma once
// A line of text over whatever lies beneath it (always transparent), in a fixed rectangle.
#include "ui/Control.h"

#include <string>

enum class TAlignment { taLeftJustify, taCenter, taRightJustify };

class TLabel : public TControl {
public:
    explicit TLabel(TForm& owner) : TControl(owner) {}

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    COLORREF FontColor() const { return fontColor_; }
    void SetFontColor(COLORREF color);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    bool Bold() const { return bold_; }
    void SetBold(bool bold);

    void Paint(HDC dc) override;

private:
    std::string caption_;
    // Shown only while the label is enabled.
    COLORREF fontColor_ = RGB(0, 0, 0);
    TAlignment alignment_ = TAlignment::taLeftJustify;
    bool bold_ = false;
};
