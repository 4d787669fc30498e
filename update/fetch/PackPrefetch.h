#pragma once
// Pack indexes (and the whole packs of small files with no copy yet) asked for while the check
// still runs, when the network would wait for it: a queued file's fetch then finds them waiting
// instead of paying a round trip each. A few requests at a time, in the order wanted, going on
// beside the run's own fetches once the check is over. Every byte in flight or held counts
// against the run's memory budget (MemoryBudget), which the fetches' own indexes share; a new
// request starts only while the budget holds less than the prefetch's share, and past that a
// fetch asks for its own. A prefetch that fails is no failure of the run: the fetch asks again,
// and tells.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/HttpSession.h"
#include "update/fetch/MemoryBudget.h"
#include "update/fetch/UpdateHosts.h"

namespace update {

class PackPrefetch {
public:
    // Nothing is asked for until the first Want; at most threads requests at once. memory: the
    // run's budget (one of the prefetch's own, of RunPackMemory, when none is given); share: how
    // much of it may be taken when a new request starts.
    PackPrefetch(platform::HttpSession& session, unsigned threads, MemoryBudget* memory = nullptr,
                 uint64_t share = DefaultBudget);
    // Waits for the requests under way (Abort on the session ends them at once).
    ~PackPrefetch();
    PackPrefetch(const PackPrefetch&) = delete;
    PackPrefetch& operator=(const PackPrefetch&) = delete;

    static constexpr uint64_t DefaultBudget = 16u << 20;

    // Before the first Want: each request's bytes count towards its host's rate, and a request
    // to a host left out for a slow one ends at once (it would hold the fetch that takes it, and
    // this prefetch's end, for as long as it trickles). note hears the line to log when a host
    // is left out.
    void WatchHosts(UpdateHosts& hosts, std::function<void(const std::string&)> note);

    // Asks for url's body soon, unless it was asked for already; a body longer than maxBytes is
    // given up on.
    void Want(const std::string& url, uint64_t maxBytes);
    struct Prefetched {
        // url's whole body when a prefetch brought it; nothing when it was never wanted, failed,
        // did not fit the budget, or had not started yet (it never will).
        std::optional<std::string> Bytes;
        // Its request found the host unreachable (HostUnreachable).
        bool Unreachable = false;
        // What Bytes hold of the budget, until they go.
        BudgetHold Hold;
    };
    // What the prefetch of url came to, once: waits for a request under way. A url never
    // wanted takes the prefetch of the same pack name from another host, if there is one.
    Prefetched Take(const std::string& url);

private:
    enum class State { Queued, Fetching, Fetched, Failed };
    struct Entry {
        State state = State::Queued;
        uint64_t maxBytes = 0;
        std::string bytes;
        BudgetHold hold;
        bool unreachable = false;
    };
    void Work();
    // The last part of a url: "<digest>.idx" or "<digest>.zst".
    static std::string PackName(const std::string& url);

    platform::HttpSession& session_;
    UpdateHosts* hosts_ = nullptr;
    std::function<void(const std::string&)> note_;
    const unsigned threads_;
    std::unique_ptr<MemoryBudget> ownMemory_;
    MemoryBudget& memory_;
    const uint64_t share_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queued_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, std::string> byName_;  // pack name -> the url first wanted
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace update
