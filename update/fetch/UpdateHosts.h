#pragma once
// The hosts a run fetches from: the base URL first, then its mirrors, each serving the same
// layout under its own base URL. A host that refuses connections or hits a time limit is left
// out for the rest of the run; so is one far slower than the others (SlowHostRule). Safe from
// any thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class UpdateHosts {
public:
    static constexpr size_t None = static_cast<size_t>(-1);
    using Clock = std::chrono::steady_clock;

    // A host that delivers less than 1/Ratio of the best rate another host still in the run
    // has shown, over a whole Window of requests under way, is left out: its files go to the
    // others. A mirror on a bad line just above the time limits' speed floor would otherwise
    // hold a run for minutes.
    struct SlowHostRule {
        std::chrono::milliseconds Window{5000};
        uint64_t Ratio = 10;
    };

    UpdateHosts();
    // Each base URL gets a trailing "/"; empty ones are left out.
    explicit UpdateHosts(const std::vector<std::string>& baseUrls);
    ~UpdateHosts();
    UpdateHosts(UpdateHosts&&) noexcept;
    UpdateHosts& operator=(UpdateHosts&&) noexcept;

    size_t Count() const { return bases_.size(); }
    const std::string& Base(size_t host) const { return bases_.at(host); }

    // The host a file (the index-th of the run) tries next: one it has not tried (tried, one
    // flag per host, is marked) among those still in the run; the files of a run are spread
    // over them. None once every host was tried or left out.
    size_t Next(size_t index, std::vector<bool>& tried) const;
    // The first host still in the run that tried has not, in their order; None once none is left.
    size_t First(std::vector<bool>& tried) const;

    // Whether a host is left that tried has not.
    bool AnyLeft(const std::vector<bool>& tried) const;

    // The host gave no answer or ran out of time: no later request goes to it.
    void Unreachable(size_t host);
    bool Skipped(size_t host) const;

    // The rates hosts deliver, measured over the time each has requests under way. Before the
    // run's first request.
    void UseSlowHostRule(const SlowHostRule& rule);
    // A request to host starts, and ends.
    void Began(size_t host, Clock::time_point now);
    void Ended(size_t host, Clock::time_point now);
    // Bytes of a body host delivered. When that ends a window in which host fell far below
    // another host (the rule), host is left out from now on and the line to log comes back;
    // "" otherwise.
    std::string Delivered(size_t host, uint64_t bytes, Clock::time_point now);
    // Left out for being far slower than another host.
    bool Slow(size_t host) const;
    // The host whose base URL url lies below; None for none of them.
    size_t HostOf(const std::string& url) const;

private:
    struct Rates;
    std::vector<std::string> bases_;
    std::unique_ptr<std::atomic<bool>[]> skipped_;
    std::unique_ptr<std::atomic<bool>[]> slow_;
    std::unique_ptr<Rates> rates_;
};
