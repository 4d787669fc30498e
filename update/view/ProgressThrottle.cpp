/*
 * Compares each value with the last one let through, by distance in either direction and by
 * elapsed time.
 */
#include "update/view/ProgressThrottle.h"

// step_ is total / 100, so a total under 100 leaves only the interval: total 250 gives step 2.
ProgressThrottle::ProgressThrottle(uint64_t total, Clock::duration interval)
    : step_(total / 100), interval_(interval), last_(Clock::now()) {}

bool ProgressThrottle::Due(uint64_t value) {
    if (value == shown_)
        return false;
    const uint64_t moved = value > shown_ ? value - shown_ : shown_ - value;
    const Clock::time_point now = Clock::now();
    if ((step_ > 0 && moved >= step_) || now - last_ >= interval_) {
        shown_ = value;
        last_ = now;
        return true;
    }
    return false;
}

void ProgressThrottle::Shown(uint64_t value) {
    shown_ = value;
    last_ = Clock::now();
}
