#include "update/fetch/PackPrefetch.h"

#include "update/fetch/BoundedBody.h"
#include "update/fetch/FetchArchive.h"

namespace update {

PackPrefetch::PackPrefetch(platform::HttpSession& session, unsigned threads, uint64_t budget)
    : session_(session), threads_(threads == 0 ? 1 : threads), budget_(budget) {}

PackPrefetch::~PackPrefetch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void PackPrefetch::Want(const std::string& url, uint64_t maxBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry wanted;
    wanted.maxBytes = maxBytes;
    if (stopping_ || !entries_.emplace(url, wanted).second)
        return;
    queued_.push_back(url);
    if (workers_.size() < threads_)
        workers_.emplace_back([this] { Work(); });
    changed_.notify_all();
}

PackPrefetch::Prefetched PackPrefetch::Take(const std::string& url) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto it = entries_.find(url);
    if (it == entries_.end())
        return {};
    changed_.wait(lock, [&] { return it->second.state != State::Fetching; });
    Prefetched taken;
    taken.Unreachable = it->second.unreachable;
    if (it->second.state == State::Fetched) {
        held_ -= it->second.bytes.size();
        taken.Bytes = std::move(it->second.bytes);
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
            changed_.wait(lock, [&] { return stopping_ || (!queued_.empty() && held_ < budget_); });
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
        BoundedBody sink(maxBytes, url + ": more than " + std::to_string(maxBytes) + " bytes");
        bool ok = false;
        bool unreachable = false;
        try {
            const platform::HttpResult got = session_.Get(url, sink);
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
            held_ += sink.bytes.size();
            entry.bytes = std::move(sink.bytes);
        }
        entry.state = ok ? State::Fetched : State::Failed;
        entry.unreachable = unreachable;
        changed_.notify_all();
    }
}

}  // namespace update
