/*
 * Keeps a gauge's progress within 0..maximum, and maps 64-bit byte counts to 32-bit gauge
 * positions with one shift shared by the maximum and every position.
 */
#include "update/view/Gauge.h"

#include <stdexcept>
#include <string>

void GaugeModel::CheckMaxValue(int32_t value) {
    if (value < 0)
        throw std::invalid_argument("Gauge maximum must not be negative: " + std::to_string(value));
}

void GaugeModel::SetMaxValue(int32_t value) {
    CheckMaxValue(value);
    max_ = value;
    if (progress_ > max_)
        progress_ = max_;
}

void GaugeModel::SetProgress(int32_t value) {
    if (value < 0)
        value = 0;
    progress_ = value > max_ ? max_ : value;
}

double GaugeModel::Fraction() const {
    return max_ == 0 ? 0.0 : static_cast<double>(progress_) / max_;
}

GaugeScale::GaugeScale(uint64_t maximum) {
    // The smallest shift that brings maximum within INT32_MAX: 4 GiB (2^32) is still 2^31 after
    // one shift, above INT32_MAX, so the shift is 2 and the maximum becomes 2^30.
    while ((maximum >> shift_) > static_cast<uint64_t>(INT32_MAX))
        ++shift_;
    maximum_ = static_cast<int32_t>(maximum >> shift_);
}

int32_t GaugeScale::Position(uint64_t value) const {
    const uint64_t scaled = value >> shift_;
    return static_cast<int32_t>(scaled > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : scaled);
}
