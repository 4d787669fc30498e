// A file fetched from its pack over loopback HTTP: reuse of the old copy, one request without
// one, and every failure the caller must fall back from.
#include "update/fetch/PackFetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>
#include <vector>

#include "data/chunks/PackIndex.h"
#include "data/chunks/StreamChunker.h"
#include "data/md5.h"
#include "tests/support/HttpServer.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/PackBytes.h"
#include "tests/support/TempDir.h"
#include "update/fetch/PackAssembly.h"
#include "update/fetch/PackPlan.h"

namespace {

using testing_support::HttpServer;
using testing_support::NoiseBytes;
using testing_support::TempDir;

// old edited far apart: a few bytes put in, a bit flipped, and a long stretch rewritten.
std::string EditedInThreePlaces(const std::string& old) {
    std::string contents = old;
    contents.insert(500000, "one edit");
    contents[2000000] ^= 1;
    contents.replace(3000000, 2500000, NoiseBytes(2500000, 6));
    return contents;
}

class PackFetchTest : public ::testing::Test {
protected:
    void Publish(const std::string& contents, const chunks::ChunkParams& params = chunks::DefaultChunkParams) {
        digest_ = BytesDigestHex(contents);
        const testing_support::PackBytes made = testing_support::MakePack(contents, params);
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
    // What a fetch with the old copy at oldPath asks of the pack.
    update::PackPlan PlanOf(const std::string& oldPath) const {
        const chunks::PackIndex index = chunks::ReadPackIndex(index_, "index");
        std::vector<chunks::ChunkInfo> old;
        chunks::CutFile(
            oldPath, [&](const chunks::ChunkInfo& chunk, const uint8_t*) { old.push_back(chunk); }, index.Params);
        return update::PlanPackFetch(index, old);
    }

    HttpServer server_;
    TempDir dir_;
    std::string digest_, index_, pack_;
};

// A file with no old copy, or an empty one, has no chunk to reuse: its whole pack in one
// request, and no index asked for.
TEST_F(PackFetchTest, WithoutAnOldCopyTheWholePackComesInOneRequestWithoutItsIndex) {
    const std::string contents = NoiseBytes(900000, 1);
    Publish(contents);
    dir_.Write("empty.bin", "");
    for (const bool emptyCopy : {false, true}) {
        SCOPED_TRACE(emptyCopy ? "an empty old copy" : "no old copy");
        const int before = server_.Requests(PackPath());
        const auto result = Fetch(emptyCopy ? dir_ / "empty.bin" : "");
        EXPECT_EQ(contents, dir_.Read("new.bin"));
        EXPECT_EQ(before + 1, server_.Requests(PackPath()));
        EXPECT_EQ(0, server_.Requests("/packs/" + digest_ + ".idx"));
        EXPECT_EQ("", server_.LastRange(PackPath()));
        EXPECT_EQ(pack_.size(), result.Fetched);
        EXPECT_EQ(0u, result.Reused);
    }
}

// An empty file's pack is one empty frame; a file of one chunk, one frame.
TEST_F(PackFetchTest, AWholePackOfNoneOrOneChunkMakesItsFile) {
    for (const std::string& contents : {std::string(), std::string("x"), NoiseBytes(3000, 12)}) {
        SCOPED_TRACE(contents.size());
        Publish(contents);
        Fetch("");
        EXPECT_EQ(contents, dir_.Read("new.bin"));
    }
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

// An edit of a few KiB costs a few times its size, not whole 64 KiB chunks; and a site published
// with the earlier chunking still patches, at that chunking's cost.
TEST_F(PackFetchTest, ASmallEditCostsAFewTimesItsSize) {
    const std::string old = NoiseBytes(4000000, 13);
    std::string contents = old;
    contents.replace(2000000, 3000, NoiseBytes(3000, 14));
    const struct {
        const char* name;
        chunks::ChunkParams params;
        uint64_t mostFetched;
    } cases[] = {
        {"today's chunking", chunks::DefaultChunkParams, 64 * 1024},
        {"the earlier chunking", chunks::EarlierChunkParams, 1024 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publish(contents, c.params);
        dir_.Write("old.bin", old);
        const auto result = Fetch(dir_ / "old.bin");
        EXPECT_EQ(contents, dir_.Read("new.bin"));
        EXPECT_LT(result.Fetched, c.mostFetched);
        EXPECT_GT(result.Reused, contents.size() - c.mostFetched);
    }
}

// Edits far apart, and one long stretch rewritten, from a server that sends one range at a
// time: several ranges, and ranges longer than what one request carries, fetched side by side
// and assembled in order.
TEST_F(PackFetchTest, ManyRangesAndLongOnesAssembleInOrder) {
    const std::string old = NoiseBytes(6000000, 5);
    const std::string contents = EditedInThreePlaces(old);
    Publish(contents);
    server_.HonourMultiRanges(false);
    dir_.Write("old.bin", old);
    const auto result = Fetch(dir_ / "old.bin");
    EXPECT_EQ(contents, dir_.Read("new.bin"));
    EXPECT_GT(result.Reused, 2500000u);
    // Three changed places, the long one in several requests.
    EXPECT_GE(server_.Requests(PackPath()), 5);
    EXPECT_LT(result.Fetched, pack_.size() * 3 / 5);
}

// A file edited in several places, from a server that sends several ranges as parts: one
// request for all its ranges, long ones too, and the file whole.
TEST_F(PackFetchTest, AFileEditedInSeveralPlacesCostsOneRequestOfItsRanges) {
    const std::string old = NoiseBytes(6000000, 5);
    const std::string contents = EditedInThreePlaces(old);
    Publish(contents);
    dir_.Write("old.bin", old);
    const update::PackPlan plan = PlanOf(dir_ / "old.bin");
    ASSERT_GE(plan.Ranges.size(), 3u);
    const auto result = Fetch(dir_ / "old.bin");
    EXPECT_EQ(contents, dir_.Read("new.bin"));
    EXPECT_EQ(1, server_.Requests(PackPath()));
    std::string asked = "bytes=";
    for (const update::PackRange& range : plan.Ranges)
        asked += (asked.size() > 6 ? "," : "") + std::to_string(range.Offset) + "-" +
                 std::to_string(range.Offset + range.Length - 1);
    EXPECT_EQ(asked, server_.LastRange(PackPath()));
    // What came is counted, the lines around the parts too.
    EXPECT_EQ(result.Fetched, index_.size() + server_.BodyBytes(PackPath()));
    EXPECT_GT(server_.BodyBytes(PackPath()), plan.FetchBytes);
}

// More ranges than one request carries go in a few requests of about as many each.
TEST_F(PackFetchTest, ManyRangesGoInAFewRequests) {
    const std::string old = NoiseBytes(8000000, 15);
    std::string contents = old;
    for (size_t at = 40000; at < contents.size(); at += 70000)
        contents[at] ^= 1;
    Publish(contents);
    dir_.Write("old.bin", old);
    const size_t ranges = PlanOf(dir_ / "old.bin").Ranges.size();
    ASSERT_GT(ranges, 48u * 2);
    Fetch(dir_ / "old.bin");
    EXPECT_EQ(contents, dir_.Read("new.bin"));
    const int requests = static_cast<int>((ranges + 47) / 48);
    EXPECT_EQ(requests, server_.Requests(PackPath()));
    const std::string last = server_.LastRange(PackPath());
    const size_t inLast = static_cast<size_t>(std::count(last.begin(), last.end(), ',')) + 1;
    EXPECT_LE(inLast, 48u);
    EXPECT_GE(inLast, ranges / requests);
}

// A server that answers several ranges with the whole body is asked for one range at a time,
// from then on for the rest of the session; the file comes all the same.
TEST_F(PackFetchTest, AServerThatSendsOneRangeAtATimeIsAskedSoForTheSession) {
    const std::string old = NoiseBytes(3000000, 16);
    std::string contents = old;
    contents[500000] ^= 1;
    contents[1500000] ^= 1;
    contents.insert(2500000, "an edit");
    Publish(contents);
    server_.HonourMultiRanges(false);
    dir_.Write("old.bin", old);
    const size_t ranges = PlanOf(dir_ / "old.bin").Ranges.size();
    ASSERT_GE(ranges, 3u);
    platform::HttpSession session;
    for (const int tries : {1, 0}) {
        SCOPED_TRACE(tries ? "the first file" : "the next one");
        const int before = server_.Requests(PackPath());
        update::FetchFromPack(session, server_.BaseUrl() + "packs/", digest_, dir_ / "old.bin", dir_ / "new.bin");
        EXPECT_EQ(contents, dir_.Read("new.bin"));
        EXPECT_EQ(before + tries + static_cast<int>(ranges), server_.Requests(PackPath()));
        EXPECT_EQ(std::string::npos, server_.LastRange(PackPath()).find(','));
        std::filesystem::remove(dir_ / "new.bin");
    }
    EXPECT_TRUE(session.Failures().empty());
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
        // Without an old copy the whole pack comes without its index: what it fails with then;
        // nullptr when the file still comes (nothing it needs is damaged).
        const char* expectedWithout;
    } cases[] = {
        {"no index", [&] { server_.Serve("/packs/" + digest_ + ".idx", "not found", 404); }, ".idx", nullptr},
        {"a malformed index", [&] { server_.Serve("/packs/" + digest_ + ".idx", index_.substr(0, 50)); },
         "bad pack index", nullptr},
        {"an index of a chunking no publisher writes",
         [&] {
             const auto other = testing_support::MakePack(contents, {8192, 32768, 131072});
             server_.Serve("/packs/" + digest_ + ".idx", other.Index);
             server_.Serve(PackPath(), other.Pack);
         },
         "chunk sizes 8192/32768/131072, not the", nullptr},
        {"a server that ignores ranges", [&] { server_.HonourRanges(false); }, "did not send the bytes", nullptr},
        {"no pack", [&] { server_.Serve(PackPath(), "not found", 404); }, ".zst", ".zst"},
        {"a pack cut short", [&] { server_.Serve(PackPath(), pack_.substr(0, pack_.size() / 2)); }, ".zst", ".zst"},
        {"a damaged chunk", [&] {
             std::string damaged = pack_;
             for (size_t i = 0; i < damaged.size(); i += 4096)
                 damaged[i] ^= 0x20;
             server_.Serve(PackPath(), damaged);
         },
         ".zst: chunk ", ".zst"},
        {"a pack of other contents", [&] {
             const auto other = testing_support::MakePack(NoiseBytes(600000, 4));
             server_.Serve("/packs/" + digest_ + ".idx", other.Index);
             server_.Serve(PackPath(), other.Pack);
         },
         ".zst assembles to other contents than listed", ".zst assembles to other contents than listed"},
        {"a pack padded with empty frames past what its file can take", [&] {
             std::string padded = pack_;
             const std::string empty = testing_support::MakePack("").Pack;
             while (padded.size() < 2 * pack_.size())
                 padded += empty;
             server_.Serve(PackPath(), padded);
         },
         nullptr, "bytes a pack of this file can take"},
    };
    for (const bool withOld : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withOld ? ", with an old copy" : ", without an old copy"));
            Publish(contents);
            dir_.Write("old.bin", old);
            c.damage();
            const char* expected = withOld ? c.expected : c.expectedWithout;
            // As a run does: no more file than its listed archive allows (here, just the file).
            const auto fetch = [&] { return Fetch(withOld ? dir_ / "old.bin" : "", contents.size()); };
            if (!expected) {
                EXPECT_NO_THROW(fetch());
                EXPECT_EQ(contents, dir_.Read("new.bin"));
                std::filesystem::remove(dir_ / "new.bin");
                continue;
            }
            try {
                fetch();
                ADD_FAILURE() << "fetched";
            } catch (const update::PackFetchError& error) {
                EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
            }
            EXPECT_FALSE(dir_.Exists("new.bin"));
        }
    }
}

}  // namespace
