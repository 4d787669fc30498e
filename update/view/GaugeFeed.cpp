/*
 * Sends byte counts through a throttle onto the gauge, scaled to 32 bits, and tracks whether the
 * gauge reads above zero.
 */
#include "update/view/GaugeFeed.h"

#include <utility>

GaugeFeed::GaugeFeed(Show show) : show_(std::move(show)) {}

void GaugeFeed::Begin(uint64_t total, GaugeScale scale, uint64_t shown) {
    scale_ = scale;
    throttle_.emplace(total);
    // With shown as the throttle's last value, a count equal to it is neither sent by Feed nor by
    // Flush.
    throttle_->Shown(shown);
}

void GaugeFeed::Feed(uint64_t value) {
    if (throttle_ && throttle_->Due(value))
        Put(value);
}

void GaugeFeed::Flush(uint64_t value) {
    if (throttle_ && throttle_->Pending(value)) {
        throttle_->Shown(value);
        Put(value);
    }
}

void GaugeFeed::Zero() {
    moved_ = false;
    show_(0);
}

void GaugeFeed::ZeroIfMoved() {
    if (moved_)
        Zero();
}

void GaugeFeed::Put(uint64_t value) {
    show_(scale_.Position(value));
    moved_ = value != 0;
}
