#pragma once
// Pack indexes (and the whole packs of small files with no copy yet) asked for while the check
// still runs, when the network would wait for it: a queued file's fetch then finds them waiting
// instead of paying a round trip each. A few requests at a time, in the order wanted, going on
// beside the run's own fetches once the check is over. Every byte in flight or held counts
// against the run's memory budget (MemoryBudget), which the fetches' own indexes share; a new
// request starts only while the budget holds less than the prefetch's share, and past that a
// fetch asks for its own. A prefetch that fails is no failure of the run: the fetch asks again,
// and tells.
//
// When the list names a bundle index and at least BundleThreshold small files with no copy are
// wanted, their packs come from bundles instead: the index once (its digest the list's, read
// strictly), then a byte range per run of wanted members lying close together in a bundle, each
// range's body cut into the members' packs. Whatever fails of that (the index, a range) leaves
// the packs concerned to be asked for on their own, as without bundles. Index bundles work the
// same for the pack indexes of files with an old copy, when the list names them and at least
// BundleThreshold such files want their index.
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

#include "data/chunks/BundleIndex.h"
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
    // Fewer small files than this take their packs one by one.
    static constexpr size_t BundleThreshold = chunks::BundleWorthFiles;
    // A bundle's wanted members go in one request of several ranges (RangesPerRequest at most),
    // members this close together sharing a range: a part's head costs about a hundred bytes.
    static constexpr uint64_t BundlePartGap = 1u << 10;
    // From a server that sends one range at a time, members this close together go in one
    // range: the bytes between them cost less than a request of their own.
    static constexpr uint64_t BundleMergeGap = 64u << 10;
    // The most bytes asked of a bundle in one request (below the share, if that is smaller): a
    // whole bundle.
    static constexpr uint64_t BundleRangeLimit = chunks::BundleTargetSize;
    // Far above the index of any real site (40 bytes a small file).
    static constexpr uint64_t BundleIndexLimit = 16u << 20;

    // Before the first Want: each request's bytes count towards its host's rate, and a request
    // to a host left out for a slow one ends at once (it would hold the fetch that takes it, and
    // this prefetch's end, for as long as it trickles). note hears the line to log when a host
    // is left out.
    void WatchHosts(UpdateHosts& hosts, std::function<void(const std::string&)> note);

    // Asks for url's body soon, unless it was asked for already; a body longer than maxBytes is
    // given up on.
    void Want(const std::string& url, uint64_t maxBytes);

    // Before the first Want: the list names the bundle index of digest indexDigest, in packsUrl
    // ("http://host/updater/c4/rus/packs/"), of the bundles of set.
    void UseBundles(const std::string& packsUrl, const std::string& indexDigest,
                    chunks::BundleSet set = chunks::BundleSet::Packs);
    // The whole pack of a small file with no copy ("<packs><md5>.zst"): from a bundle when there
    // are bundles and enough such files, else as Want. Held back until the check is done or
    // enough of them came.
    void WantSmall(const std::string& url, uint64_t maxBytes);
    // The pack index of a file with an old copy ("<packs><md5>.idx"): from an index bundle when
    // there are index bundles and enough such files, else as Want. Held back the same.
    void WantIndex(const std::string& url, uint64_t maxBytes);
    // The check wants no more for now: packs held back for bundles go out, on their own when too
    // few were wanted.
    void CheckDone();
    struct Prefetched {
        // url's whole body when a prefetch brought it; nothing when it was never wanted, failed,
        // did not fit the budget, or had not started yet (it never will).
        std::optional<std::string> Bytes;
        // Its request found the host unreachable (HostUnreachable).
        bool Unreachable = false;
        // What Bytes hold of the budget, until they go.
        BudgetHold Hold;
        // Bytes were cut from a bundle's range: when they fail, the pack (or index) of its own
        // may not.
        bool FromBundle = false;
    };
    // What the prefetch of url came to, once: waits for a request under way. A url never
    // wanted takes the prefetch of the same pack name from another host, if there is one.
    Prefetched Take(const std::string& url);

    // The requests made of bundles: the indexes, and the ranges; of both sets, or of one.
    size_t BundleRequests() const;
    size_t BundleRequests(chunks::BundleSet set) const;

private:
    // Held: a small pack waiting for the bundles' index. InRange: a small pack that comes with
    // a bundle's range.
    enum class State { Queued, Fetching, Fetched, Failed, Held, InRange };
    enum class Kind { Body, BundleIndex, Range };
    struct Member {
        std::string url;
        uint64_t offset;  // in the range's body: its spans' bytes one after another
        uint32_t length;
        uint64_t fileLength;
    };
    struct Entry {
        State state = State::Queued;
        Kind kind = Kind::Body;
        uint64_t maxBytes = 0;
        std::string bytes;
        BudgetHold hold;
        bool unreachable = false;
        bool fromBundle = false;
        // A held member's, a bundle index's or a range's: which bundles.
        chunks::BundleSet set = chunks::BundleSet::Packs;
        // A range: its bundle's url, the byte ranges asked of it (rising), the bytes they come
        // to, and the members cut from them.
        std::string bundleUrl;
        std::vector<platform::HttpByteRange> spans;
        uint64_t length = 0;
        std::vector<Member> members;
        bool demanded = false;  // a Take waits for it: it goes next, whatever the share
        std::string range;      // a member's: the key of its range
    };
    enum class Bundles { Off, Collecting, Fetching, Ready };
    struct OpenRange {
        std::string key;
        uint32_t bundle;
    };
    // The bundles of one set the list names.
    struct Bundled {
        Bundles state = Bundles::Off;
        std::string packs;
        std::string indexDigest;
        std::vector<std::string> held;  // members waiting for the index, in the order wanted
        chunks::BundleIndex index;
        std::map<std::string, size_t> members;  // by MD5
        std::map<uint32_t, OpenRange> openRanges;  // by bundle: the range wanted members join
        size_t requests = 0;
        std::string IndexUrl() const { return packs + chunks::BundleIndexFileName(indexDigest); }
    };
    Bundled& SetOf(chunks::BundleSet set) { return bundled_[static_cast<size_t>(set)]; }
    const Bundled& SetOf(chunks::BundleSet set) const { return bundled_[static_cast<size_t>(set)]; }
    void Work();
    // Under the lock: the next request to make, taken off its queue; false when none may start.
    bool NextUrl(std::string& url);
    void WantBundled(chunks::BundleSet set, const std::string& url, uint64_t maxBytes);
    void FetchRange(const std::string& key, std::unique_lock<std::mutex>& lock);
    void TakeBundleIndex(chunks::BundleSet set, bool ok, const std::string& bytes);
    // Under the lock: a held member placed in a range, or queued on its own.
    void Place(const std::string& url);
    // Under the lock: member joins the open range when it lies after the range's last span and
    // the range has room: in its last span when close enough, else in a span of its own when
    // the server takes ranges in parts (inParts).
    static bool Join(Entry& range, const chunks::BundleMember& member, const std::string& url, bool inParts,
                     uint64_t limit);
    void CloseRange(chunks::BundleSet set, uint32_t bundle);
    void CloseRanges(chunks::BundleSet set);
    void Queue(const std::string& url);
    // The last part of a url: "<digest>.idx" or "<digest>.zst".
    static std::string PackName(const std::string& url);

    platform::HttpSession& session_;
    UpdateHosts* hosts_ = nullptr;
    std::function<void(const std::string&)> note_;
    const unsigned threads_;
    std::unique_ptr<MemoryBudget> ownMemory_;
    MemoryBudget& memory_;
    const uint64_t share_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queued_;
    std::deque<std::string> urgent_;  // ranges a Take waits for
    std::map<std::string, Entry> entries_;
    std::map<std::string, std::string> byName_;  // pack name -> the url first wanted
    bool stopping_ = false;
    // The bundles the list names: of packs, of indexes.
    Bundled bundled_[2];
    bool checkDone_ = false;
    size_t rangeCount_ = 0;
    std::vector<std::thread> workers_;
};

}  // namespace update
