#pragma once
// A horizontal bar gauge: a background, a bar from the left for the progress, no border and
// no text. Its numbers follow GaugeModel (minimum 0, progress clamped, negative maximum refused).
#include "ui/Control.h"
#include "update/view/Gauge.h"

class TGauge : public TControl {
public:
    explicit TGauge(TForm& owner) : TControl(owner) {}

    int32_t MaxValue() const { return model_.MaxValue(); }
    void SetMaxValue(int32_t value);
    int32_t Progress() const { return model_.Progress(); }
    void SetProgress(int32_t value);

    COLORREF BackColor() const { return backColor_; }
    void SetBackColor(COLORREF color);
    COLORREF ForeColor() const { return foreColor_; }
    void SetForeColor(COLORREF color);

    // Width in pixels of the bar as drawn now.
    int BarWidth() const;

    void Paint(HDC dc) override;

private:
    void Changed(int oldBarWidth);

    GaugeModel model_;
    COLORREF backColor_ = RGB(255, 255, 255);
    COLORREF foreColor_ = RGB(0, 0, 0);
};
