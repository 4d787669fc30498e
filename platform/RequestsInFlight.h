#pragma once
// The requests of a session under way, counted and bounded: a request waits for its turn while
// the bound's worth are under way, so that every request of a run (lists, prefetches, indexes,
// ranges, packs, archives) shares one count of connections. Counted too: the most at once, and
// the most threads the process ran while they went on (sampled as requests begin, at most
// ThreadSampleGap apart unless a new most of requests calls for one). Safe from any thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class RequestsInFlight {
public:
    static constexpr std::chrono::milliseconds ThreadSampleGap{50};

    // One request under way, for as long as it lives; it waits for its turn first, unless
    // stopped says the session ends (then Started() is false and it counts for nothing).
    class Request {
    public:
        Request(RequestsInFlight& counter, const std::atomic<bool>& stopped)
            : counter_(counter), started_(counter_.Begin(stopped)) {}
        ~Request() {
            if (started_)
                counter_.End();
        }
        Request(const Request&) = delete;
        Request& operator=(const Request&) = delete;
        bool Started() const { return started_; }

    private:
        RequestsInFlight& counter_;
        const bool started_;
    };

    // At most this many requests under way at once from now on; 0, the start: no bound.
    void Bound(unsigned most);
    // Wakes the requests waiting for their turn, to look at their stopped flag.
    void WakeWaiting();

    unsigned Now() const { return now_; }
    unsigned Most() const { return most_; }
    unsigned MostThreads() const { return mostThreads_; }

private:
    bool Begin(const std::atomic<bool>& stopped);
    void End();

    std::atomic<unsigned> now_{0};
    std::atomic<unsigned> most_{0};
    std::atomic<unsigned> mostThreads_{0};
    std::atomic<int64_t> lastSample_{INT64_MIN};  // steady clock ticks
    std::mutex turnMutex_;
    std::condition_variable turn_;
    unsigned bound_ = 0;
};

}  // namespace platform
