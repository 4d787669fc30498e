#pragma once
// The numbers behind a bar gauge, shared by every view so that all of them behave alike:
// the minimum is 0, progress is clamped into 0..maximum, lowering the maximum lowers the
// progress with it, and a negative maximum is refused.
#include <cstdint>

class GaugeModel {
public:
    // std::invalid_argument when value cannot be a maximum.
    static void CheckMaxValue(int32_t value);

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

// Byte counts of any size on a gauge whose numbers are 32-bit: the maximum and every position
// are divided by the same power of two, the smallest that brings the maximum within int32, so
// a 5 GiB file shows as 2.5 G steps and anything below 2 GiB as it is.
class GaugeScale {
public:
    explicit GaugeScale(uint64_t maximum = 0);

    int32_t Maximum() const { return maximum_; }
    // value on the same scale (the gauge itself keeps it within the maximum).
    int32_t Position(uint64_t value) const;

private:
    unsigned shift_ = 0;
    int32_t maximum_ = 0;
};
