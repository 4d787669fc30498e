#include "update/fetch/PackPrefetch.h"

#include <chrono>

#include "update/fetch/BoundedBody.h"
#include "update/fetch/FetchArchive.h"

namespace update {

PackPrefetch::PackPrefetch(platform::HttpSession& session, unsigned threads, MemoryBudget* memory, uint64_t share)
    : session_(session),
      threads_(threads == 0 ? 1 : threads),
      ownMemory_(memory ? nullptr : std::make_unique<MemoryBudget>(RunPackMemory)),
      memory_(memory ? *memory : *ownMemory_),
      share_(share) {}

PackPrefetch::~PackPrefetch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void PackPrefetch::WatchHosts(UpdateHosts& hosts, std::function<void(const std::string&)> note) {
    hosts_ = &hosts;
    note_ = std::move(note);
}

namespace {

// Tells a request's host what it delivers, and ends the request once that host is left out for
// a slow one.
class HostWatch : public platform::HttpSink {
public:
    HostWatch(platform::HttpSink& inner, UpdateHosts* hosts, size_t host, const std::string& url,
              const std::function<void(const std::string&)>& note)
        : inner_(inner), hosts_(hosts), host_(host), url_(url), note_(note) {
        if (hosts_)
            hosts_->Began(host_, UpdateHosts::Clock::now());
    }
    ~HostWatch() override {
        if (hosts_)
            hosts_->Ended(host_, UpdateHosts::Clock::now());
    }
    HostWatch(const HostWatch&) = delete;
    HostWatch& operator=(const HostWatch&) = delete;

    void BeginAnswer(const platform::HttpAnswer& answer) override { inner_.BeginAnswer(answer); }
    void Write(const void* data, size_t count) override {
        if (hosts_) {
            const std::string leftOut = hosts_->Delivered(host_, count, UpdateHosts::Clock::now());
            if (!leftOut.empty() && note_)
                note_(leftOut);
            if (hosts_->Slow(host_))
                throw PackFetchError(url_ + ": the host delivers far slower than the run's others");
        }
        inner_.Write(data, count);
    }

private:
    platform::HttpSink& inner_;
    UpdateHosts* const hosts_;
    const size_t host_;
    const std::string& url_;
    const std::function<void(const std::string&)>& note_;
};

}  // namespace

std::string PackPrefetch::PackName(const std::string& url) { return url.substr(url.rfind('/') + 1); }

void PackPrefetch::Want(const std::string& url, uint64_t maxBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry wanted;
    wanted.maxBytes = maxBytes;
    if (stopping_ || !entries_.emplace(url, std::move(wanted)).second)
        return;
    byName_.emplace(PackName(url), url);
    queued_.push_back(url);
    if (workers_.size() < threads_)
        workers_.emplace_back([this] { Work(); });
    changed_.notify_all();
}

PackPrefetch::Prefetched PackPrefetch::Take(const std::string& url) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = entries_.find(url);
    // The fetch may go to another host than the check asked of, one having been left out since:
    // the pack of that name is the same file's, and is checked as well wherever it came from.
    bool sameHost = true;
    if (it == entries_.end()) {
        const auto named = byName_.find(PackName(url));
        if (named == byName_.end())
            return {};
        it = entries_.find(named->second);
        sameHost = false;
    }
    changed_.wait(lock, [&] { return it->second.state != State::Fetching; });
    Prefetched taken;
    // Another host's silence says nothing of this one.
    taken.Unreachable = sameHost && it->second.unreachable;
    if (it->second.state == State::Fetched) {
        taken.Bytes = std::move(it->second.bytes);
        taken.Hold = std::move(it->second.hold);
    }
    // Taken, or given up on: a worker that has not started on it skips it.
    it->second = Entry();
    it->second.state = State::Failed;
    changed_.notify_all();
    return taken;
}

void PackPrefetch::Work() {
    for (;;) {
        std::string url;
        uint64_t maxBytes = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // What a fetch gives back to the budget tells no one here: a worker waiting for room
            // looks again now and then.
            const auto ready = [&] { return stopping_ || (!queued_.empty() && memory_.Used() < share_); };
            while (!ready())
                changed_.wait_for(lock, std::chrono::milliseconds(20));
            if (stopping_)
                return;
            url = std::move(queued_.front());
            queued_.pop_front();
            Entry& entry = entries_.at(url);
            if (entry.state != State::Queued)
                continue;
            entry.state = State::Fetching;
            maxBytes = entry.maxBytes;
        }
        BoundedBody sink(maxBytes, url + ": more than " + std::to_string(maxBytes) + " bytes", &memory_);
        bool ok = false;
        bool unreachable = false;
        try {
            const size_t host = hosts_ ? hosts_->HostOf(url) : UpdateHosts::None;
            HostWatch watch(sink, host == UpdateHosts::None ? nullptr : hosts_, host, url, note_);
            const platform::HttpResult got = session_.Get(url, watch);
            ok = got.Ok;
            unreachable = HostUnreachable(session_, got);
        } catch (...) {
            ok = false;
        }
        // The fetch asks again, and tells if it fails.
        if (!ok)
            session_.Recovered(url);
        std::lock_guard<std::mutex> lock(mutex_);
        Entry& entry = entries_.at(url);
        if (ok) {
            entry.bytes = std::move(sink.bytes);
            entry.hold = std::move(sink.hold);
        }
        entry.state = ok ? State::Fetched : State::Failed;
        entry.unreachable = unreachable;
        changed_.notify_all();
    }
}

}  // namespace update
