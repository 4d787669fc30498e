#include "platform/RequestsInFlight.h"

#include <mutex>

#include "platform/ThreadCount.h"

namespace platform {

namespace {

void RaiseTo(std::atomic<unsigned>& most, unsigned value) {
    unsigned seen = most;
    while (value > seen && !most.compare_exchange_weak(seen, value)) {
    }
}

}  // namespace

void RequestsInFlight::Bound(unsigned most) {
    {
        std::lock_guard<std::mutex> lock(turnMutex_);
        bound_ = most;
    }
    turn_.notify_all();
}

void RequestsInFlight::WakeWaiting() {
    // Taken and let go, so that a waiter between its look at the flag and its wait hears this.
    { std::lock_guard<std::mutex> lock(turnMutex_); }
    turn_.notify_all();
}

void RequestsInFlight::End() {
    {
        std::lock_guard<std::mutex> lock(turnMutex_);
        --now_;
    }
    turn_.notify_one();
}

bool RequestsInFlight::Begin(const std::atomic<bool>& stopped) {
    unsigned now = 0;
    {
        std::unique_lock<std::mutex> lock(turnMutex_);
        turn_.wait(lock, [&] { return stopped || bound_ == 0 || now_ < bound_; });
        if (stopped)
            return false;
        now = ++now_;
    }
    const bool newMost = now > most_;
    RaiseTo(most_, now);
    const int64_t ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    int64_t last = lastSample_;
    const int64_t gap = std::chrono::duration_cast<std::chrono::steady_clock::duration>(ThreadSampleGap).count();
    // One thread samples; the others go on with their requests.
    if ((newMost || last == INT64_MIN || ticks - last >= gap) && lastSample_.compare_exchange_strong(last, ticks))
        RaiseTo(mostThreads_, ThreadCount());
    return true;
}

}  // namespace platform
