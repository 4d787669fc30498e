#include "update/fetch/PackPrefetch.h"

#include <algorithm>
#include <chrono>

#include "data/chunks/PackIndex.h"
#include "update/fetch/BoundedBody.h"
#include "update/fetch/FetchArchive.h"
#include "update/fetch/PackFetch.h"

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
    void BeginPart(size_t index) override { inner_.BeginPart(index); }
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

// Whether bytes cut from an index bundle's range read as the pack index of a file of fileLength.
// No digest vouches for them (a range is not the whole bundle its digest names, and the format
// stays the packs'): an index that reads and still lies only fails the file's chunk or MD5
// checks, and the file then asks for its own index before it takes the archive (ProcessQueue).
bool IndexReads(const std::string& bytes, const std::string& url, uint64_t fileLength) {
    if (bytes.size() > chunks::MostPackIndexBytes(fileLength))
        return false;
    try {
        return chunks::ReadPackIndex(bytes, url).FileSize == fileLength;
    } catch (const chunks::PackIndexError&) {
        return false;
    }
}

// A bundle's range kept in memory: exactly the bytes of its spans, one after another, or the
// request fails. Several spans come as parts of one answer, each exactly its span and in order
// (the session's parser holds them to that); a server that answers otherwise is told by
// NotInParts.
class RangeBody : public platform::HttpSink {
public:
    RangeBody(const std::vector<platform::HttpByteRange>& spans, uint64_t length, const std::string& url,
              std::string& body)
        : spans_(spans), length_(length), url_(url), body_(body) {}
    void BeginAnswer(const platform::HttpAnswer& answer) override {
        if (spans_.size() > 1 && !answer.Parts) {
            NotInParts = true;
            throw PackFetchError(url_ + ": the server did not send the " + std::to_string(spans_.size()) +
                                 " ranges asked for in parts (status " + std::to_string(answer.Status) + ")");
        }
        if (spans_.size() == 1 && (answer.Status != 206 || answer.RangeStart != spans_[0].First))
            throw PackFetchError(url_ + ": the server did not send the bytes from " + std::to_string(spans_[0].First) +
                                 " asked for (status " + std::to_string(answer.Status) + ")");
    }
    void Write(const void* data, size_t count) override {
        if (count > length_ - body_.size())
            throw PackFetchError(url_ + ": more bytes than the " + std::to_string(length_) + " of the ranges asked for");
        body_.append(static_cast<const char*>(data), count);
    }

    bool NotInParts = false;

private:
    const std::vector<platform::HttpByteRange>& spans_;
    const uint64_t length_;
    const std::string& url_;
    std::string& body_;
};

}  // namespace

std::string PackPrefetch::PackName(const std::string& url) { return url.substr(url.rfind('/') + 1); }

void PackPrefetch::Queue(const std::string& url) {
    queued_.push_back(url);
    if (workers_.size() < threads_)
        workers_.emplace_back([this] { Work(); });
    changed_.notify_all();
}

void PackPrefetch::Want(const std::string& url, uint64_t maxBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry wanted;
    wanted.maxBytes = maxBytes;
    if (stopping_ || !entries_.emplace(url, std::move(wanted)).second)
        return;
    byName_.emplace(PackName(url), url);
    Queue(url);
}

void PackPrefetch::UseBundles(const std::string& packsUrl, const std::string& indexDigest, chunks::BundleSet set) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (packsUrl.empty() || !chunks::IsSha256Hex(indexDigest))
        return;
    Bundled& bundled = SetOf(set);
    bundled.state = Bundles::Collecting;
    bundled.packs = packsUrl;
    bundled.indexDigest = indexDigest;
}

void PackPrefetch::WantSmall(const std::string& url, uint64_t maxBytes) {
    WantBundled(chunks::BundleSet::Packs, url, maxBytes);
}

void PackPrefetch::WantIndex(const std::string& url, uint64_t maxBytes) {
    WantBundled(chunks::BundleSet::Indexes, url, maxBytes);
}

void PackPrefetch::WantBundled(chunks::BundleSet set, const std::string& url, uint64_t maxBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    Bundled& bundled = SetOf(set);
    Entry wanted;
    wanted.maxBytes = maxBytes;
    wanted.set = set;
    wanted.state = bundled.state == Bundles::Off ? State::Queued : State::Held;
    if (stopping_ || !entries_.emplace(url, std::move(wanted)).second)
        return;
    byName_.emplace(PackName(url), url);
    checkDone_ = false;
    if (bundled.state == Bundles::Off)
        return Queue(url);
    if (bundled.state == Bundles::Ready)
        return Place(url);
    bundled.held.push_back(url);
    if (bundled.state == Bundles::Collecting && bundled.held.size() >= BundleThreshold) {
        bundled.state = Bundles::Fetching;
        Entry index;
        index.kind = Kind::BundleIndex;
        index.set = set;
        index.maxBytes = BundleIndexLimit;
        entries_[bundled.IndexUrl()] = std::move(index);
        ++bundled.requests;
        Queue(bundled.IndexUrl());
    }
}

void PackPrefetch::CheckDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    checkDone_ = true;
    for (const chunks::BundleSet set : {chunks::BundleSet::Packs, chunks::BundleSet::Indexes}) {
        Bundled& bundled = SetOf(set);
        if (bundled.state == Bundles::Collecting) {
            // Too few for the index to pay: each asks for its own.
            for (const std::string& url : bundled.held) {
                Entry& entry = entries_.at(url);
                if (entry.state == State::Held) {
                    entry.state = State::Queued;
                    Queue(url);
                }
            }
            bundled.held.clear();
        } else if (bundled.state == Bundles::Ready) {
            CloseRanges(set);
        }
        // While the index comes, its arrival sends the ranges.
    }
}

size_t PackPrefetch::BundleRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bundled_[0].requests + bundled_[1].requests;
}

size_t PackPrefetch::BundleRequests(chunks::BundleSet set) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return SetOf(set).requests;
}

void PackPrefetch::Place(const std::string& url) {
    Entry& entry = entries_.at(url);
    const chunks::BundleSet set = entry.set;
    Bundled& bundled = SetOf(set);
    const std::string name = PackName(url);
    const auto found = name.size() == 36 ? bundled.members.find(name.substr(0, 32)) : bundled.members.end();
    if (found == bundled.members.end() || bundled.index.Members[found->second].PackLength > entry.maxBytes) {
        entry.state = State::Queued;
        return Queue(url);
    }
    const chunks::BundleMember& member = bundled.index.Members[found->second];
    const uint64_t limit = std::min(BundleRangeLimit, share_);
    const chunks::Bundle& bundle = bundled.index.Bundles[member.Bundle];
    const std::string bundleUrl =
        bundled.packs + chunks::BundleFileName(chunks::ToHex(bundle.Digest.data(), bundle.Digest.size()));
    if (const auto open = bundled.openRanges.find(member.Bundle); open != bundled.openRanges.end()) {
        if (Join(entries_.at(open->second.key), member, url, session_.TakesRanges(bundleUrl), limit)) {
            entry.state = State::InRange;
            entry.range = open->second.key;
            return;
        }
        CloseRange(set, member.Bundle);
    }
    Entry range;
    range.kind = Kind::Range;
    range.set = set;
    range.state = State::Held;  // open: members still join it
    range.bundleUrl = bundleUrl;
    range.spans.push_back({static_cast<int64_t>(member.Offset),
                           static_cast<int64_t>(member.Offset + member.PackLength) - 1});
    range.length = member.PackLength;
    range.members.push_back({url, 0, member.PackLength, member.FileLength});
    const std::string key = range.bundleUrl + "#" + std::to_string(rangeCount_++);
    entries_.emplace(key, std::move(range));
    bundled.openRanges[member.Bundle] = {key, member.Bundle};
    entry.state = State::InRange;
    entry.range = key;
}

bool PackPrefetch::Join(Entry& range, const chunks::BundleMember& member, const std::string& url, bool inParts,
                        uint64_t limit) {
    platform::HttpByteRange& last = range.spans.back();
    const uint64_t lastEnd = static_cast<uint64_t>(last.Last) + 1;
    const uint64_t memberEnd = member.Offset + member.PackLength;
    // Wanted out of the bundle's order: a range of its own.
    if (member.Offset < lastEnd)
        return false;
    const uint64_t gap = member.Offset - lastEnd;
    const bool extend = gap <= (inParts ? BundlePartGap : BundleMergeGap);
    if (!extend && (!inParts || range.spans.size() >= RangesPerRequest))
        return false;
    const uint64_t added = extend ? memberEnd - lastEnd : member.PackLength;
    if (range.length + added > limit)
        return false;
    range.members.push_back({url, range.length + (extend ? gap : 0), member.PackLength, member.FileLength});
    if (extend)
        last.Last = static_cast<int64_t>(memberEnd) - 1;
    else
        range.spans.push_back({static_cast<int64_t>(member.Offset), static_cast<int64_t>(memberEnd) - 1});
    range.length += added;
    return true;
}

void PackPrefetch::CloseRange(chunks::BundleSet set, uint32_t bundle) {
    Bundled& bundled = SetOf(set);
    const auto open = bundled.openRanges.find(bundle);
    if (open == bundled.openRanges.end())
        return;
    entries_.at(open->second.key).state = State::Queued;
    ++bundled.requests;
    Queue(open->second.key);
    bundled.openRanges.erase(open);
}

void PackPrefetch::CloseRanges(chunks::BundleSet set) {
    Bundled& bundled = SetOf(set);
    while (!bundled.openRanges.empty())
        CloseRange(set, bundled.openRanges.begin()->first);
}

void PackPrefetch::TakeBundleIndex(chunks::BundleSet set, bool ok, const std::string& bytes) {
    Bundled& bundled = SetOf(set);
    // The list vouches for the index by its digest; anything else is no index of this list.
    if (ok && chunks::Sha256Hex(bytes) == bundled.indexDigest) {
        try {
            bundled.index = chunks::ReadBundleIndex(bytes, bundled.IndexUrl());
            bundled.members = chunks::MembersByDigest(bundled.index);
        } catch (const chunks::BundleIndexError&) {
            ok = false;
        }
    } else {
        ok = false;
    }
    // Without bundles every member held for them is asked for on its own, as are the later ones.
    bundled.state = ok ? Bundles::Ready : Bundles::Off;
    for (const std::string& url : bundled.held) {
        Entry& entry = entries_.at(url);
        if (entry.state != State::Held)
            continue;
        if (ok) {
            Place(url);
        } else {
            entry.state = State::Queued;
            Queue(url);
        }
    }
    bundled.held.clear();
    if (ok && checkDone_)
        CloseRanges(set);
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
    // A pack that comes with a range waits for it: the range goes now, ahead of the share.
    if (it->second.state == State::InRange) {
        const std::string key = it->second.range;
        const chunks::BundleSet set = it->second.set;
        for (const auto& [bundle, open] : SetOf(set).openRanges)
            if (open.key == key) {
                CloseRange(set, bundle);
                break;
            }
        Entry& range = entries_.at(key);
        if (range.state == State::Queued && !range.demanded) {
            range.demanded = true;
            urgent_.push_back(key);
            changed_.notify_all();
        }
    }
    changed_.wait(lock, [&] {
        const State state = it->second.state;
        return state != State::Fetching && state != State::InRange &&
               !(state == State::Held && SetOf(it->second.set).state == Bundles::Fetching);
    });
    Prefetched taken;
    // Another host's silence says nothing of this one.
    taken.Unreachable = sameHost && it->second.unreachable;
    if (it->second.state == State::Fetched) {
        taken.Bytes = std::move(it->second.bytes);
        taken.Hold = std::move(it->second.hold);
        taken.FromBundle = it->second.fromBundle;
    }
    // Taken, or given up on: a worker that has not started on it skips it.
    it->second = Entry();
    it->second.state = State::Failed;
    changed_.notify_all();
    return taken;
}

bool PackPrefetch::NextUrl(std::string& url) {
    while (!urgent_.empty()) {
        url = std::move(urgent_.front());
        urgent_.pop_front();
        if (entries_.at(url).state == State::Queued)
            return true;
    }
    // What a fetch gives back to the budget tells no one here: a worker waiting for room looks
    // again now and then.
    while (!queued_.empty() && memory_.Used() < share_) {
        url = std::move(queued_.front());
        queued_.pop_front();
        if (entries_.at(url).state == State::Queued)
            return true;
    }
    return false;
}

void PackPrefetch::Work() {
    for (;;) {
        std::string url;
        uint64_t maxBytes = 0;
        Kind kind = Kind::Body;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!stopping_ && !NextUrl(url))
                changed_.wait_for(lock, std::chrono::milliseconds(20));
            if (stopping_)
                return;
            Entry& entry = entries_.at(url);
            entry.state = State::Fetching;
            kind = entry.kind;
            if (kind == Kind::Range) {
                FetchRange(url, lock);
                continue;
            }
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
        if (kind == Kind::BundleIndex) {
            entry.state = ok ? State::Fetched : State::Failed;
            TakeBundleIndex(entry.set, ok, sink.bytes);
        } else {
            if (ok) {
                entry.bytes = std::move(sink.bytes);
                entry.hold = std::move(sink.hold);
            }
            entry.state = ok ? State::Fetched : State::Failed;
            entry.unreachable = unreachable;
        }
        changed_.notify_all();
    }
}

void PackPrefetch::FetchRange(const std::string& key, std::unique_lock<std::mutex>& lock) {
    const Entry& range = entries_.at(key);
    const std::string url = range.bundleUrl;
    const std::vector<platform::HttpByteRange> spans = range.spans;
    const uint64_t length = range.length;
    // The whole range counts against the budget before a byte of it comes, and before another
    // worker looks at what the budget holds: else each would find room for its own.
    BudgetHold hold(&memory_);
    bool ok = hold.Grow(length);
    lock.unlock();
    std::string body;
    if (ok) {
        body.reserve(static_cast<size_t>(length));
        RangeBody sink(spans, length, url, body);
        try {
            const size_t host = hosts_ ? hosts_->HostOf(url) : UpdateHosts::None;
            HostWatch watch(sink, host == UpdateHosts::None ? nullptr : hosts_, host, url, note_);
            platform::HttpRequest request;
            request.Url = url;
            if (spans.size() == 1) {
                request.RangeStart = spans[0].First;
                request.RangeEnd = spans[0].Last;
            } else {
                request.Ranges = spans;
            }
            const platform::HttpResult got = session_.Get(request, watch);
            if (spans.size() > 1 && RefusesRanges(got))
                sink.NotInParts = true;
            ok = got.Ok && body.size() == length;
        } catch (...) {
            ok = false;
        }
        // The members go one by one this time; later ranges of that server ask one range each.
        if (sink.NotInParts)
            session_.OneRangeAtATime(url);
    }
    // Its packs are asked for on their own: no failure of the run.
    if (!ok)
        session_.Recovered(url);
    lock.lock();
    Entry& done = entries_.at(key);
    for (const Member& member : done.members) {
        Entry& entry = entries_.at(member.url);
        if (entry.state != State::InRange || entry.range != key)
            continue;
        std::string bytes = ok ? body.substr(static_cast<size_t>(member.offset), member.length) : std::string();
        const bool good = ok && (done.set == chunks::BundleSet::Packs || IndexReads(bytes, member.url, member.fileLength));
        if (good) {
            entry.bytes = std::move(bytes);
            entry.hold = hold.Split(member.length);
            entry.fromBundle = true;
        }
        entry.state = good ? State::Fetched : State::Failed;
    }
    done.members.clear();
    done.state = ok ? State::Fetched : State::Failed;
    changed_.notify_all();
    lock.unlock();
    // The bytes between members go back to the budget with hold.
}

}  // namespace update
