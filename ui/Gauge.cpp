/*
 * Wraps a GaugeModel in a control: each setter forwards the number and compares the bar's pixel
 * width before and after, repainting only when that width differs.
 */
#include "ui/Gauge.h"

#include <cmath>

void TGauge::SetMaxValue(int32_t value) {
    const int before = BarWidth();
    model_.SetMaxValue(value);
    Changed(before);
}

void TGauge::SetProgress(int32_t value) {
    const int before = BarWidth();
    model_.SetProgress(value);
    Changed(before);
}

// Progress arrives for every block of a download: repaint only when the bar really moves.
void TGauge::Changed(int oldBarWidth) {
    if (BarWidth() != oldBarWidth)
        Invalidate();
}

void TGauge::SetBackColor(COLORREF color) {
    backColor_ = color;
    Invalidate();
}

void TGauge::SetForeColor(COLORREF color) {
    foreColor_ = color;
    Invalidate();
}

// Rounded down to whole pixels: half of a 101-pixel gauge gives a 50-pixel bar.
int TGauge::BarWidth() const { return static_cast<int>(std::floor(model_.Fraction() * Width())); }

void TGauge::Paint(HDC dc) {
    RECT all = BoundsRect();
    SetBkColor(dc, backColor_);
    // An opaque text call with no text fills the rectangle in the background colour without a
    // brush.
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
    RECT bar{all.left, all.top, all.left + BarWidth(), all.bottom};
    // An empty bar, at zero progress, draws nothing over the background.
    if (bar.right > bar.left) {
        SetBkColor(dc, foreColor_);
        ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &bar, nullptr, 0, nullptr);
    }
}
