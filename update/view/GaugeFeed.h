#pragma once
// Byte counts of one transfer or unpacking on the file gauge: on the gauge's 32-bit scale, and
// only as often as the throttle lets through (each one costs a main-thread step).
#include <cstdint>
#include <functional>
#include <optional>

#include "update/view/Gauge.h"
#include "update/view/ProgressThrottle.h"

class GaugeFeed {
public:
    // Puts a position on the file gauge.
    using Show = std::function<void(int32_t position)>;

    explicit GaugeFeed(Show show);

    // A new whole of total bytes (0: unknown) on scale, the gauge's maximum already set to
    // scale.Maximum() where it is shown; shown: the count the gauge already stands at.
    void Begin(uint64_t total, GaugeScale scale = GaugeScale(), uint64_t shown = 0);
    bool Begun() const { return throttle_.has_value(); }

    // value, when the throttle lets it through (not before Begin).
    void Feed(uint64_t value);
    // value, if the throttle held it back: the last count is always shown.
    void Flush(uint64_t value);

    // The gauge back at 0.
    void Zero();
    // The gauge back at 0 when it shows more than that.
    void ZeroIfMoved();

private:
    void Put(uint64_t value);

    Show show_;
    GaugeScale scale_;
    std::optional<ProgressThrottle> throttle_;
    bool moved_ = false;  // a count above 0 is on the gauge
};
