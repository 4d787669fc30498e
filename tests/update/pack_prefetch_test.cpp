// Pack indexes asked for ahead: each once, given once, and a failed one left for the fetch to
// ask again without counting as a failure of the run.
#include "update/fetch/PackPrefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/chunks/BundleIndex.h"
#include "data/md5.h"
#include "tests/support/HttpServer.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/PackBytes.h"

using testing_support::HttpServer;

TEST(PackPrefetch, EachWantedBodyComesOnceAndFailuresAreLeftToTheFetch) {
    HttpServer server;
    server.Serve("/a.idx", "index a");
    server.Serve("/b.idx", "index b");
    server.Serve("/gone.idx", "not here", 404);
    server.Serve("/big.zst", std::string(2000, 'z'));
    platform::HttpSession session;
    {
        update::PackPrefetch prefetch(session, 2);
        for (const char* path : {"a.idx", "b.idx", "gone.idx", "a.idx", "big.zst"})
            prefetch.Want(server.BaseUrl() + path, 1000);
        // Once each request reached the server, a Take waits for it rather than give up.
        while (server.Requests("/a.idx") + server.Requests("/b.idx") + server.Requests("/gone.idx") +
                   server.Requests("/big.zst") < 4)
            std::this_thread::yield();
        EXPECT_EQ(std::optional<std::string>("index b"), prefetch.Take(server.BaseUrl() + "b.idx").Bytes);
        EXPECT_EQ(std::optional<std::string>("index a"), prefetch.Take(server.BaseUrl() + "a.idx").Bytes);
        // Given once: a second fetch asks for its own.
        EXPECT_EQ(std::nullopt, prefetch.Take(server.BaseUrl() + "a.idx").Bytes);
        EXPECT_EQ(std::nullopt, prefetch.Take(server.BaseUrl() + "gone.idx").Bytes);
        // Longer than it may be: given up on.
        EXPECT_EQ(std::nullopt, prefetch.Take(server.BaseUrl() + "big.zst").Bytes);
        EXPECT_EQ(std::nullopt, prefetch.Take(server.BaseUrl() + "never.idx").Bytes);
    }
    EXPECT_EQ(1, server.Requests("/a.idx"));
    EXPECT_EQ(1, server.Requests("/b.idx"));
    EXPECT_EQ(0, server.Requests("/never.idx"));
    EXPECT_TRUE(session.Failures().empty()) << session.Failures().front();
}

// A fetch that needs an index the prefetch has not started on asks for it itself at once; the
// prefetch then leaves it alone.
TEST(PackPrefetch, AnIndexNotYetAskedForIsLeftToTheFetch) {
    HttpServer server;
    server.Serve("/a.idx", "index a");
    server.Serve("/b.idx", "index b");
    server.HoldAnswers(std::chrono::milliseconds(300));
    platform::HttpSession session;
    {
        update::PackPrefetch prefetch(session, 1);
        prefetch.Want(server.BaseUrl() + "a.idx", 1000);
        prefetch.Want(server.BaseUrl() + "b.idx", 1000);
        // The one thread is held on a, so b waits its turn.
        while (server.Requests("/a.idx") == 0)
            std::this_thread::yield();
        EXPECT_EQ(std::nullopt, prefetch.Take(server.BaseUrl() + "b.idx").Bytes);
        EXPECT_EQ(std::optional<std::string>("index a"), prefetch.Take(server.BaseUrl() + "a.idx").Bytes);
    }
    EXPECT_EQ(1, server.Requests("/a.idx"));
    EXPECT_EQ(0, server.Requests("/b.idx"));
}

// A fetch that goes to another host than the one the check asked of (that one left out since)
// takes what came of the same pack; the first host's silence is not held against the other.
TEST(PackPrefetch, APackOfTheSameNameIsTakenWhicheverHostTheFetchGoesTo) {
    HttpServer first;
    first.Serve("/packs/a.idx", "index a");
    const std::string refusing = "http://127.0.0.1:1/packs/";
    const std::string other = "http://127.0.0.1:2/packs/";
    platform::HttpSession session;
    update::PackPrefetch prefetch(session, 1);
    // One thread, in this order: once a was asked for, b's host has refused.
    prefetch.Want(refusing + "b.idx", 1000);
    prefetch.Want(first.BaseUrl() + "packs/a.idx", 1000);
    while (first.Requests("/packs/a.idx") == 0)
        std::this_thread::yield();
    EXPECT_EQ(std::optional<std::string>("index a"), prefetch.Take(other + "a.idx").Bytes);
    const update::PackPrefetch::Prefetched b = prefetch.Take(other + "b.idx");
    EXPECT_EQ(std::nullopt, b.Bytes);
    EXPECT_FALSE(b.Unreachable);
    // Given once, by whichever name.
    EXPECT_EQ(std::nullopt, prefetch.Take(first.BaseUrl() + "packs/a.idx").Bytes);
}

namespace {

// Members packs of packLength bytes each, one after another in one bundle, with its index; the
// members' MD5s are 1, 2, ... in hex.
struct PackBundle {
    std::vector<std::string> names;
    std::string bundle;
    std::string bundleDigest;
    std::string indexBytes;
    std::string indexDigest;

    PackBundle(size_t members, uint32_t packLength) {
        chunks::BundleIndex index;
        for (size_t i = 0; i < members; ++i) {
            char name[33];
            std::snprintf(name, sizeof name, "%032zx", i + 1);
            names.push_back(name);
            chunks::BundleMember member{};
            chunks::Md5FromHex(name, member.FileDigest);
            member.Offset = bundle.size();
            member.PackLength = packLength;
            member.FileLength = packLength;
            index.Members.push_back(member);
            bundle += std::string(packLength, static_cast<char>('a' + i % 26));
        }
        chunks::Bundle record{};
        bundleDigest = chunks::Sha256Hex(bundle);
        for (size_t i = 0; i < record.Digest.size(); ++i)
            record.Digest[i] = static_cast<uint8_t>(std::stoul(bundleDigest.substr(2 * i, 2), nullptr, 16));
        record.Length = bundle.size();
        index.Bundles.push_back(record);
        indexBytes = chunks::WriteBundleIndex(index);
        indexDigest = chunks::Sha256Hex(indexBytes);
    }
    std::string BundlePath() const { return "/packs/" + chunks::BundleFileName(bundleDigest); }
    std::string IndexPath() const { return "/packs/" + chunks::BundleIndexFileName(indexDigest); }
};

}  // namespace

// Small packs from a bundle: the index once, then ranges of the bundle no longer than the
// prefetch's share of the budget, each cut into the packs; what they hold stays within the
// share and one range more, however many packs are wanted.
TEST(PackPrefetch, SmallPacksComeInRangesOfABundleThatTheBudgetBounds) {
    constexpr size_t Members = 40;
    constexpr uint32_t PackLength = 100000;
    const PackBundle b(Members, PackLength);
    const std::vector<std::string>& names = b.names;
    const std::string& bundle = b.bundle;
    const std::string& indexBytes = b.indexBytes;
    const std::string& indexDigest = b.indexDigest;

    HttpServer server;
    server.HonourRanges(true);
    const std::string bundlePath = b.BundlePath();
    const std::string indexPath = b.IndexPath();
    server.Serve(bundlePath, bundle);
    server.Serve(indexPath, indexBytes);
    platform::HttpSession session;
    constexpr uint64_t Share = 1u << 20;
    update::MemoryBudget memory(4u << 20);
    {
        update::PackPrefetch prefetch(session, 4, &memory, Share);
        prefetch.UseBundles(server.BaseUrl() + "packs/", indexDigest);
        for (const std::string& name : names)
            prefetch.WantSmall(server.BaseUrl() + "packs/" + name + ".zst", 2 * PackLength);
        prefetch.CheckDone();
        for (size_t i = 0; i < Members; ++i) {
            SCOPED_TRACE(names[i]);
            const update::PackPrefetch::Prefetched taken = prefetch.Take(server.BaseUrl() + "packs/" + names[i] + ".zst");
            ASSERT_TRUE(taken.Bytes);
            EXPECT_TRUE(taken.FromBundle);
            EXPECT_EQ(bundle.substr(i * PackLength, PackLength), *taken.Bytes);
            EXPECT_EQ(PackLength, taken.Hold.Held());
        }
    }
    EXPECT_EQ(1, server.Requests(indexPath));
    // Ten packs of 100,000 bytes to a range of at most 1 MiB.
    EXPECT_EQ(4, server.Requests(bundlePath));
    EXPECT_EQ(5, server.TotalRequests());
    EXPECT_LE(memory.Peak(), 2 * Share + indexBytes.size());
    EXPECT_EQ(0u, memory.Used());
    EXPECT_TRUE(session.Failures().empty()) << session.Failures().front();
}

// Members wanted far apart in a bundle come as the parts of one request. From a server that
// answers such a request whole they are left to their own requests (the fetch's), and later
// ranges of that server take in the bytes between members instead.
TEST(PackPrefetch, MembersFarApartComeInPartsOfOneRequestOrFromAServerOfOneRangeAtATimeInOne) {
    constexpr size_t Members = 30;
    constexpr uint32_t PackLength = 3000;
    const PackBundle b(Members, PackLength);
    const std::vector<std::string>& names = b.names;
    const std::string& bundle = b.bundle;
    const std::string bundlePath = b.BundlePath();

    struct Case {
        bool inParts;             // the server answers a request of several ranges in parts
        std::string firstRange;   // the Range of the first prefetch's one request of the bundle
        std::string secondRange;  // and of the next prefetch's, in the same session
    };
    // Every third member of 30: 10 members, 6,000 bytes apart.
    const std::string parts = "bytes=0-2999,9000-11999,18000-20999,27000-29999,36000-38999,45000-47999,"
                              "54000-56999,63000-65999,72000-74999,81000-83999";
    const std::vector<Case> cases = {
        {true, parts, parts},
        {false, parts, "bytes=0-83999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inParts ? "in parts" : "whole");
        HttpServer server;
        server.HonourRanges(true);
        server.HonourMultiRanges(c.inParts);
        server.Serve(bundlePath, bundle);
        server.Serve(b.IndexPath(), b.indexBytes);
        platform::HttpSession session;
        const auto everyThird = [&](bool fromBundle) {
            update::PackPrefetch prefetch(session, 4);
            prefetch.UseBundles(server.BaseUrl() + "packs/", b.indexDigest);
            for (size_t i = 0; i < Members; i += 3)
                prefetch.WantSmall(server.BaseUrl() + "packs/" + names[i] + ".zst", 2 * PackLength);
            prefetch.CheckDone();
            for (size_t i = 0; i < Members; i += 3) {
                SCOPED_TRACE(names[i]);
                const update::PackPrefetch::Prefetched taken =
                    prefetch.Take(server.BaseUrl() + "packs/" + names[i] + ".zst");
                if (fromBundle)
                    EXPECT_EQ(std::optional<std::string>(bundle.substr(i * PackLength, PackLength)), taken.Bytes);
                else
                    EXPECT_EQ(std::nullopt, taken.Bytes);
                EXPECT_EQ(fromBundle, taken.FromBundle);
            }
        };
        everyThird(c.inParts);
        EXPECT_EQ(1, server.Requests(bundlePath));
        EXPECT_EQ(c.firstRange, server.LastRange(bundlePath));
        everyThird(true);
        EXPECT_EQ(2, server.Requests(bundlePath));
        EXPECT_EQ(c.secondRange, server.LastRange(bundlePath));
        EXPECT_EQ(4, server.TotalRequests());
    }
}

namespace {

// Files' pack indexes in one index bundle, as a publisher lays them, served with its index.
struct IndexBundleSite {
    std::vector<std::string> names;    // the files' MD5s
    std::vector<std::string> indexes;  // their pack indexes
    chunks::BundleIndex index;
    std::string bundle;

    explicit IndexBundleSite(size_t files) {
        for (size_t i = 0; i < files; ++i) {
            const std::string contents = testing_support::NoiseBytes(30000 + 5000 * i, static_cast<uint32_t>(i + 1));
            names.push_back(BytesDigestHex(contents));
            indexes.push_back(testing_support::MakePack(contents).Index);
            chunks::BundleMember member{};
            chunks::Md5FromHex(names.back(), member.FileDigest);
            member.Offset = bundle.size();
            member.PackLength = static_cast<uint32_t>(indexes.back().size());
            member.FileLength = contents.size();
            index.Members.push_back(member);
            bundle += indexes.back();
        }
        Seal();
    }
    // The bundle's record after its bytes changed.
    void Seal() {
        chunks::Bundle record{};
        const std::string digest = chunks::Sha256Hex(bundle);
        for (size_t i = 0; i < record.Digest.size(); ++i)
            record.Digest[i] = static_cast<uint8_t>(std::stoul(digest.substr(2 * i, 2), nullptr, 16));
        record.Length = bundle.size();
        index.Bundles = {record};
    }
    std::string IndexBytes() const { return chunks::WriteBundleIndex(index); }
    std::string BundlePath() const {
        return "/packs/" + chunks::BundleFileName(chunks::ToHex(index.Bundles[0].Digest.data(), 32));
    }
    std::string IndexPath() const { return "/packs/" + chunks::BundleIndexFileName(chunks::Sha256Hex(IndexBytes())); }
};

}  // namespace

// Many files' pack indexes come in one range of their index bundle; whatever of a member or of
// the bundles fails leaves the indexes concerned to their own requests.
TEST(PackPrefetch, PackIndexesComeFromARangeOfTheirIndexBundleAndFaultsAreLeftToTheirOwn) {
    constexpr size_t Files = 12;
    struct Case {
        const char* name;
        size_t wanted;
        std::function<void(IndexBundleSite&)> damage;
        bool vouched;        // the list gives the index's digest
        int bundleRequests;  // the index and the ranges, as the prefetch counts them
        int indexRequests;   // for the index under its digest, and
        int rangeRequests;   // for the bundle, at the server
        std::vector<size_t> notBundled;  // files whose index does not come from the bundle
        int ownRequests;     // for the files' own indexes, made by the prefetch
    };
    std::vector<size_t> all(Files);
    for (size_t i = 0; i < Files; ++i)
        all[i] = i;
    const Case cases[] = {
        {"as published", Files, nullptr, true, 2, 1, 1, {}, 0},
        // Left to the fetch, which asks for its own.
        {"a member that is no index", Files,
         [](IndexBundleSite& s) {
             s.bundle[s.index.Members[3].Offset] ^= 0x55;  // its signature
             s.Seal();
         },
         true, 2, 1, 1, {3}, 0},
        {"a member of another file's length", Files, [](IndexBundleSite& s) { s.index.Members[5].FileLength += 1; },
         true, 2, 1, 1, {5}, 0},
        {"an index the list does not vouch for", Files, nullptr, false, 1, 0, 0, all, Files},
        {"seven files: not worth the index", 7, nullptr, true, 0, 0, 0, {0, 1, 2, 3, 4, 5, 6}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexBundleSite s(Files);
        if (c.damage)
            c.damage(s);
        HttpServer server;
        server.HonourRanges(true);
        server.Serve(s.BundlePath(), s.bundle);
        server.Serve(s.IndexPath(), s.IndexBytes());
        for (size_t i = 0; i < Files; ++i)
            server.Serve("/packs/" + s.names[i] + ".idx", s.indexes[i]);
        platform::HttpSession session;
        const std::string packs = server.BaseUrl() + "packs/";
        const auto ownRequests = [&] {
            int requests = 0;
            for (size_t i = 0; i < Files; ++i)
                requests += server.Requests("/packs/" + s.names[i] + ".idx");
            return requests;
        };
        {
            update::PackPrefetch prefetch(session, 4);
            prefetch.UseBundles(packs, c.vouched ? chunks::Sha256Hex(s.IndexBytes()) : chunks::Sha256Hex("another"),
                                chunks::BundleSet::Indexes);
            for (size_t i = 0; i < c.wanted; ++i)
                prefetch.WantIndex(packs + s.names[i] + ".idx", 1u << 20);
            prefetch.CheckDone();
            // A Take that comes before the prefetch started on an index leaves it to the fetch.
            while (ownRequests() < c.ownRequests)
                std::this_thread::yield();
            for (size_t i = 0; i < c.wanted; ++i) {
                SCOPED_TRACE(i);
                const update::PackPrefetch::Prefetched taken = prefetch.Take(packs + s.names[i] + ".idx");
                const bool bundled = std::count(c.notBundled.begin(), c.notBundled.end(), i) == 0;
                EXPECT_EQ(bundled, taken.FromBundle);
                // A member that failed is nothing; an index asked for on its own is its own.
                if (bundled || c.ownRequests > 0)
                    EXPECT_EQ(std::optional<std::string>(s.indexes[i]), taken.Bytes);
                else
                    EXPECT_EQ(std::nullopt, taken.Bytes);
            }
            EXPECT_EQ(static_cast<size_t>(c.bundleRequests), prefetch.BundleRequests(chunks::BundleSet::Indexes));
            EXPECT_EQ(0u, prefetch.BundleRequests(chunks::BundleSet::Packs));
        }
        EXPECT_EQ(c.ownRequests, ownRequests());
        EXPECT_EQ(c.indexRequests, server.Requests(s.IndexPath()));
        EXPECT_EQ(c.rangeRequests, server.Requests(s.BundlePath()));
        EXPECT_TRUE(session.Failures().empty()) << session.Failures().front();
    }
}
