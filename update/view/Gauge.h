#pragma once
// The numbers behind a bar gauge, shared by every view so that all of them behave alike:
// the minimum is 0, progress is clamped into 0..maximum, lowering the maximum lowers the
// progress with it, and a negative maximum is refused.
#include <cstdint>

class GaugeModel {
public:
    int32_t MaxValue() const { return max_; }
    int32_t Progress() const { return progress_; }

    void SetMaxValue(int32_t value);  // std::invalid_argument when negative
    void SetProgress(int32_t value);

    // 0..1, for drawing; 0 when the maximum is 0.
    double Fraction() const;

private:
    int32_t max_ = 100;
    int32_t progress_ = 0;
};
