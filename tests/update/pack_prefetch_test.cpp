// Pack indexes asked for ahead: each once, given once, and a failed one left for the fetch to
// ask again without counting as a failure of the run.
#include "update/fetch/PackPrefetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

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
