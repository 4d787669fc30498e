#pragma once
// Decides which progress values are worth a main-thread round trip: one when the interval has
// passed or the value moved on by a percent of the total since the last one let through. The
// caller reports the final value itself when Pending says it has not been shown.
#include <chrono>
#include <cstdint>

class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // total 0: unknown, only the interval counts.
    explicit ProgressThrottle(uint64_t total, Clock::duration interval = std::chrono::milliseconds(20));

    // true when value should be shown now; it then counts as shown.
    bool Due(uint64_t value);
    // true when value is not the last one shown.
    bool Pending(uint64_t value) const { return value != shown_; }
    // Records value as shown (after the caller reported it anyway).
    void Shown(uint64_t value);

private:
    uint64_t step_;
    Clock::duration interval_;
    Clock::time_point last_;
    uint64_t shown_ = 0;
};
