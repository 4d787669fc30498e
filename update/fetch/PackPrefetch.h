#pragma once
// Pack indexes (and the whole packs of small files with no copy yet) asked for while the check
// still runs, when the network would wait for it: a queued file's fetch then finds them waiting
// instead of paying a round trip each. A few requests at a time, in the order wanted, going on
// beside the run's own fetches once the check is over; what is held stays within a budget, past
// which a fetch asks for its own. A prefetch that fails is no failure of the run: the fetch
// asks again, and tells.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/HttpSession.h"

namespace update {

class PackPrefetch {
public:
    // Nothing is asked for until the first Want; at most threads requests at once.
    PackPrefetch(platform::HttpSession& session, unsigned threads, uint64_t budget = DefaultBudget);
    // Waits for the requests under way (Abort on the session ends them at once).
    ~PackPrefetch();
    PackPrefetch(const PackPrefetch&) = delete;
    PackPrefetch& operator=(const PackPrefetch&) = delete;

    static constexpr uint64_t DefaultBudget = 16u << 20;

    // Asks for url's body soon, unless it was asked for already; a body longer than maxBytes is
    // given up on.
    void Want(const std::string& url, uint64_t maxBytes);
    struct Prefetched {
        // url's whole body when a prefetch brought it; nothing when it was never wanted, failed,
        // did not fit the budget, or had not started yet (it never will).
        std::optional<std::string> Bytes;
        // Its request found the host unreachable (HostUnreachable).
        bool Unreachable = false;
    };
    // What the prefetch of url came to, once: waits for a request under way.
    Prefetched Take(const std::string& url);

private:
    enum class State { Queued, Fetching, Fetched, Failed };
    struct Entry {
        State state = State::Queued;
        uint64_t maxBytes = 0;
        std::string bytes;
        bool unreachable = false;
    };
    void Work();

    platform::HttpSession& session_;
    const unsigned threads_;
    const uint64_t budget_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queued_;
    std::map<std::string, Entry> entries_;
    uint64_t held_ = 0;  // bytes of fetched bodies not yet taken
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace update
