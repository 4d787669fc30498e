// Pack indexes asked for ahead: each once, given once, and a failed one left for the fetch to
// ask again without counting as a failure of the run.
#include "update/fetch/PackPrefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "data/chunks/BundleIndex.h"
#include "tests/support/HttpServer.h"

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

// Small packs from a bundle: the index once, then ranges of the bundle no longer than the
// prefetch's share of the budget, each cut into the packs; what they hold stays within the
// share and one range more, however many packs are wanted.
TEST(PackPrefetch, SmallPacksComeInRangesOfABundleThatTheBudgetBounds) {
    constexpr size_t Members = 40;
    constexpr uint32_t PackLength = 100000;
    chunks::BundleIndex index;
    std::string bundle;
    std::vector<std::string> names;
    for (size_t i = 0; i < Members; ++i) {
        char name[33];
        std::snprintf(name, sizeof name, "%032zx", i + 1);
        names.push_back(name);
        chunks::BundleMember member{};
        chunks::Md5FromHex(name, member.FileDigest);
        member.Offset = bundle.size();
        member.PackLength = PackLength;
        member.FileLength = PackLength;
        index.Members.push_back(member);
        bundle += std::string(PackLength, static_cast<char>('a' + i % 26));
    }
    chunks::Bundle record{};
    const std::string bundleDigest = chunks::Sha256Hex(bundle);
    chunks::Md5 half;  // the digest's bytes, sixteen at a time
    for (size_t part = 0; part < 2; ++part) {
        chunks::Md5FromHex(bundleDigest.substr(32 * part, 32), half);
        std::copy(half.begin(), half.end(), record.Digest.begin() + 16 * part);
    }
    record.Length = bundle.size();
    index.Bundles.push_back(record);
    const std::string indexBytes = chunks::WriteBundleIndex(index);
    const std::string indexDigest = chunks::Sha256Hex(indexBytes);

    HttpServer server;
    server.HonourRanges(true);
    const std::string bundlePath = "/packs/" + chunks::BundleFileName(bundleDigest);
    const std::string indexPath = "/packs/" + chunks::BundleIndexFileName(indexDigest);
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
