#include "platform/RequestsInFlight.h"

#include "platform/ThreadCount.h"

namespace platform {

namespace {

void RaiseTo(std::atomic<unsigned>& most, unsigned value) {
    unsigned seen = most;
    while (value > seen && !most.compare_exchange_weak(seen, value)) {
    }
}

}  // namespace

void RequestsInFlight::Begin() {
    const unsigned now = ++now_;
    const bool newMost = now > most_;
    RaiseTo(most_, now);
    const int64_t ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    int64_t last = lastSample_;
    const int64_t gap = std::chrono::duration_cast<std::chrono::steady_clock::duration>(ThreadSampleGap).count();
    // One thread samples; the others go on with their requests.
    if ((newMost || last == INT64_MIN || ticks - last >= gap) && lastSample_.compare_exchange_strong(last, ticks))
        RaiseTo(mostThreads_, ThreadCount());
}

}  // namespace platform
