#pragma once
// The requests of a session under way, counted: the most at once, and the most threads the
// process ran while they went on (sampled as requests begin, at most ThreadSampleGap apart
// unless a new most of requests calls for one). Safe from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

class RequestsInFlight {
public:
    static constexpr std::chrono::milliseconds ThreadSampleGap{50};

    // One request under way, for as long as it lives.
    class Request {
    public:
        explicit Request(RequestsInFlight& counter) : counter_(counter) { counter_.Begin(); }
        ~Request() { counter_.End(); }
        Request(const Request&) = delete;
        Request& operator=(const Request&) = delete;

    private:
        RequestsInFlight& counter_;
    };

    unsigned Now() const { return now_; }
    unsigned Most() const { return most_; }
    unsigned MostThreads() const { return mostThreads_; }

private:
    void Begin();
    void End() { --now_; }
    void SampleThreads();

    std::atomic<unsigned> now_{0};
    std::atomic<unsigned> most_{0};
    std::atomic<unsigned> mostThreads_{0};
    std::atomic<int64_t> lastSample_{INT64_MIN};  // steady clock ticks
};

}  // namespace platform
