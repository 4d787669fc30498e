// A file fetched from its pack over loopback HTTP: reuse of the old copy, one request without
// one, and every failure the caller must fall back from.
#include "update/fetch/PackFetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <functional>
#include <tuple>

#include "data/chunks/PackIndex.h"
#include "data/chunks/StreamChunker.h"
#include "data/md5.h"
#include "tests/support/HttpServer.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/PackBytes.h"
#include "tests/support/TempDir.h"
#include "update/fetch/PackAssembly.h"

namespace {

using testing_support::HttpServer;
using testing_support::NoiseBytes;
using testing_support::TempDir;

class PackFetchTest : public ::testing::Test {
protected:
    void Publish(const std::string& contents) {
        digest_ = BytesDigestHex(contents);
        const testing_support::PackBytes made = testing_support::MakePack(contents);
        index_ = made.Index;
        pack_ = made.Pack;
        server_.Serve("/packs/" + digest_ + ".idx", index_);
        server_.Serve("/packs/" + digest_ + ".zst", pack_);
        server_.HonourRanges(true);
    }
    update::PackFetchResult Fetch(const std::string& oldPath, uint64_t sizeLimit = UINT64_MAX) {
        platform::HttpSession session;
        return update::FetchFromPack(session, server_.BaseUrl() + "packs/", digest_, oldPath, dir_ / "new.bin", nullptr,
                                     sizeLimit);
    }
    std::string PackPath() const { return "/packs/" + digest_ + ".zst"; }

    HttpServer server_;
    TempDir dir_;
    std::string digest_, index_, pack_;
};

// ... asked for beside the index, not after it: both answers are under way at once.
TEST_F(PackFetchTest, WithoutAnOldCopyTheWholePackComesInOneRequest) {
    const std::string contents = NoiseBytes(900000, 1);
    Publish(contents);
    // The index's answer is held until the pack was asked for.
    server_.PauseOnce("/packs/" + digest_ + ".idx", 0);
    auto fetching = std::async(std::launch::async, [&] { return Fetch(""); });
    // Fetched one after the other, the pack would never be asked for: give up after a while.
    for (int i = 0; i < 1000 && server_.Requests(PackPath()) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(1, server_.Requests(PackPath())) << "the pack was not asked for beside its index";
    server_.Resume();
    const auto result = fetching.get();
    EXPECT_EQ(contents, dir_.Read("new.bin"));
    EXPECT_EQ(1, server_.Requests(PackPath()));
    EXPECT_EQ("", server_.LastRange(PackPath()));
    EXPECT_EQ(index_.size() + pack_.size(), result.Fetched);
    EXPECT_EQ(0u, result.Reused);
}

TEST_F(PackFetchTest, AnEditedFileReusesItsUnchangedChunks) {
    const std::string old = NoiseBytes(1500000, 2);
    std::string contents = old;
    contents.insert(700000, "a patch");
    Publish(contents);
    dir_.Write("old.bin", old);
    const auto result = Fetch(dir_ / "old.bin");
    EXPECT_EQ(contents, dir_.Read("new.bin"));
    EXPECT_LT(result.Fetched, pack_.size() / 4);
    EXPECT_GT(result.Reused, contents.size() * 3 / 4);
    EXPECT_NE("", server_.LastRange(PackPath()));
}

// Edits far apart, and one long stretch rewritten: several ranges, and ranges longer than what
// one request carries, fetched side by side and assembled in order.
TEST_F(PackFetchTest, ManyRangesAndLongOnesAssembleInOrder) {
    const std::string old = NoiseBytes(6000000, 5);
    std::string contents = old;
    contents.insert(500000, "one edit");
    contents[2000000] ^= 1;
    contents.replace(3000000, 2500000, NoiseBytes(2500000, 6));
    Publish(contents);
    dir_.Write("old.bin", old);
    const auto result = Fetch(dir_ / "old.bin");
    EXPECT_EQ(contents, dir_.Read("new.bin"));
    EXPECT_GT(result.Reused, 2500000u);
    // Three changed places, the long one in several requests.
    EXPECT_GE(server_.Requests(PackPath()), 5);
    EXPECT_LT(result.Fetched, pack_.size() * 3 / 5);
}

// An index may not make a file larger than its archive could: the disk never fills on its word.
TEST_F(PackFetchTest, AFileLargerThanItsLimitIsNeverWritten) {
    const std::string contents = NoiseBytes(300000, 8);
    Publish(contents);
    try {
        Fetch("", contents.size() - 1);
        ADD_FAILURE() << "fetched";
    } catch (const update::PackFetchError& error) {
        EXPECT_NE(std::string(error.what()).find("more than the 299999"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(dir_.Exists("new.bin"));
    EXPECT_NO_THROW(Fetch("", contents.size()));
}

TEST_F(PackFetchTest, EachFailureIsRaisedForTheArchiveToTakeOver) {
    const std::string old = NoiseBytes(600000, 3);
    std::string contents = old;
    contents[300000] ^= 1;
    const struct {
        const char* name;
        std::function<void()> damage;
        const char* expected;
        bool withoutOldCopy = true;  // fails the same without an old copy, when the pack comes whole
    } cases[] = {
        {"no index", [&] { server_.Serve("/packs/" + digest_ + ".idx", "not found", 404); }, ".idx"},
        {"a malformed index", [&] { server_.Serve("/packs/" + digest_ + ".idx", index_.substr(0, 50)); },
         "bad pack index"},
        {"a server that ignores ranges", [&] { server_.HonourRanges(false); }, "did not send the bytes", false},
        {"no pack", [&] { server_.Serve(PackPath(), "not found", 404); }, ".zst"},
        {"a pack cut short", [&] { server_.Serve(PackPath(), pack_.substr(0, pack_.size() / 2)); }, ".zst"},
        {"a damaged chunk", [&] {
             std::string damaged = pack_;
             for (size_t i = 0; i < damaged.size(); i += 4096)
                 damaged[i] ^= 0x20;
             server_.Serve(PackPath(), damaged);
         },
         ".zst: chunk "},
        {"a pack of other contents", [&] {
             const auto other = testing_support::MakePack(NoiseBytes(600000, 4));
             server_.Serve("/packs/" + digest_ + ".idx", other.Index);
             server_.Serve(PackPath(), other.Pack);
         },
         ".zst assembles to other contents than listed"},
    };
    for (const bool withOld : {true, false}) {
        for (const auto& c : cases) {
            if (!withOld && !c.withoutOldCopy)
                continue;
            SCOPED_TRACE(std::string(c.name) + (withOld ? ", with an old copy" : ", without an old copy"));
            Publish(contents);
            dir_.Write("old.bin", old);
            c.damage();
            try {
                Fetch(withOld ? dir_ / "old.bin" : "");
                ADD_FAILURE() << "fetched";
            } catch (const update::PackFetchError& error) {
                EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
            }
            EXPECT_FALSE(dir_.Exists("new.bin"));
        }
    }
}

}  // namespace
