/*
 * Tests building a file from a pack of zstd frames and an optional old copy. MakePack cuts
 * contents into chunks and compresses each into a frame, giving the index and the frames side by
 * side. The fixture's Server answers range requests from those frames, counting requests and bytes
 * and applying any damage first. Assemble cuts the old copy, plans with PlanPackFetch, then has
 * AssemblePack write new.bin against the digest of the wanted contents. Failing cases must throw
 * PackFetchError and leave no new.bin behind.
 */
#include "update/fetch/PackAssembly.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstring>
#include <functional>

#include "data/md5.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::NoiseBytes;
using testing_support::TempDir;

// Each chunk's offset in Index points into Frames, which holds every frame back to back.
struct Pack {
    chunks::PackIndex Index;
    std::string Frames;
};

// The pack the publisher would write for contents.
Pack MakePack(const std::string& contents) {
    Pack pack;
    size_t at = 0;
    // Compresses one chunk at level 3 into a buffer of the worst-case bound, then trims it to the
    // real size. The chunk's offset is PackSize before this frame, so frames of 100 and 80 bytes
    // get offsets 0 and 100 and PackSize becomes 180.
    auto add = [&](const uint8_t* data, uint32_t length, const chunks::ChunkHash& hash) {
        std::string frame(ZSTD_compressBound(length), '\0');
        frame.resize(ZSTD_compress(frame.data(), frame.size(), data, length, 3));
        pack.Index.Chunks.push_back({pack.Index.PackSize, static_cast<uint32_t>(frame.size()), length, hash});
        pack.Index.PackSize += frame.size();
        pack.Frames += frame;
    };
    // The reader hands out contents in pieces of at most count bytes and returns 0 once at reaches
    // the end, which ends the cut; CutStream's result becomes FileSize.
    pack.Index.FileSize = chunks::CutStream(
        [&](uint8_t* buffer, size_t count) {
            const size_t n = std::min(count, contents.size() - at);
            std::memcpy(buffer, contents.data() + at, n);
            at += n;
            return n;
        },
        [&](const chunks::ChunkInfo& chunk, const uint8_t* data) { add(data, chunk.Length, chunk.Hash); });
    // Empty contents yield no chunk, so one frame of no bytes is added with the hash of no bytes,
    // and the pack still has a frame to fetch.
    if (pack.Index.Chunks.empty())
        add(nullptr, 0, chunks::HashChunk(nullptr, 0));
    return pack;
}

// Only the chunk descriptions of a file are kept, not its bytes; they tell the planner what an old
// copy already holds.
std::vector<chunks::ChunkInfo> CutFile(const std::string& path) {
    std::vector<chunks::ChunkInfo> cut;
    chunks::CutFile(path, [&](const chunks::ChunkInfo& chunk, const uint8_t*) { cut.push_back(chunk); });
    return cut;
}

class PackAssemblyTest : public ::testing::Test {
protected:
    // Serves ranges of frames, counting the bytes sent; damage may change what is sent.
    update::FetchPackRange Server(const std::string& frames) {
        // frames is captured by copy, so the server outlives the string passed in. Damage is
        // applied before counting, so sent counts what the sink actually receives.
        return [this, frames](const update::PackRange& range, platform::HttpSink& sink) {
            std::string body = frames.substr(static_cast<size_t>(range.Offset), static_cast<size_t>(range.Length));
            if (damage)
                damage(body);
            sent += body.size();
            ++requests;
            sink.Write(body.data(), body.size());
        };
    }
    // Without oldContents the planner gets no chunks and AssemblePack an empty path, so every
    // chunk must come from the server.
    std::string Assemble(const std::string& now, const std::string* oldContents) {
        const Pack pack = MakePack(now);
        std::vector<chunks::ChunkInfo> old;
        if (oldContents) {
            dir.Write("old.bin", *oldContents);
            old = CutFile(dir / "old.bin");
        }
        const auto plan = update::PlanPackFetch(pack.Index, old);
        update::AssemblePack(pack.Index, plan, oldContents ? dir / "old.bin" : "", Server(pack.Frames),
                             "http://127.0.0.1/packs/x.zst", dir / "new.bin", BytesDigestHex(now));
        return dir.Read("new.bin");
    }

    TempDir dir;
    std::function<void(std::string&)> damage;
    uint64_t sent = 0;
    int requests = 0;
};

TEST_F(PackAssemblyTest, WithoutAnOldCopyTheWholePackComesInOneRequest) {
    // requests is reset for each size because the fixture lives through the whole loop; size 0
    // exercises the single empty frame.
    for (size_t size : {0u, 1u, 5000u, 1200000u}) {
        SCOPED_TRACE(size);
        requests = 0;
        const std::string now = NoiseBytes(size, 4);
        EXPECT_EQ(now, Assemble(now, nullptr));
        EXPECT_EQ(1, requests);
    }
}

TEST_F(PackAssemblyTest, AnEditedFileFetchesOnlyTheChunksAroundTheEdits) {
    const std::string old = NoiseBytes(2000000, 5);
    std::string now = old;
    now.insert(300000, "inserted bytes");
    now.erase(1500000, 777);
    now[1800000] ^= 1;
    EXPECT_EQ(now, Assemble(now, &old));
    // Three edits far apart in 2 MB should cost only the chunks around them, well under a quarter
    // of the whole pack.
    const uint64_t whole = MakePack(now).Index.PackSize;
    EXPECT_LT(sent, whole / 4) << "sent " << sent << " of " << whole;
    EXPECT_GE(requests, 2);
}

// An old copy larger than what is looked at of it at once: the chunks it gives come from its
// start and its end, in its order or not, some twice. Only the chunks around each join come.
TEST_F(PackAssemblyTest, ChunksFromAnywhereInALargeOldCopyAssemble) {
    const std::string old = NoiseBytes(9u << 20, 9);
    // half splits the copy in two; tail starts 2000000 bytes before its end.
    const size_t half = old.size() / 2, tail = old.size() - 2000000;
    const struct {
        const char* name;
        std::string now;
        int joins;
    } cases[] = {
        {"in its order, one edit near the end", old.substr(0, 9000000) + "edited" + old.substr(9000000), 1},
        {"halves swapped", old.substr(half) + old.substr(0, half), 1},
        {"the end, the start, the end again", old.substr(tail) + old.substr(0, 2000000) + old.substr(tail, 300000), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // sent is reset so each case's bound covers that case alone.
        sent = 0;
        EXPECT_EQ(c.now, Assemble(c.now, &old));
        // A join costs the chunk it falls in and the one after at most, the file's end one more.
        EXPECT_LE(sent, (2 * c.joins + 1) * chunks::MaxFrameSize(chunks::DefaultChunkParams.MaxSize)) << "sent " << sent;
    }
}

// Each case spoils the bodies the server sends; expected is a part of the error message, and no
// new.bin may be left.
TEST_F(PackAssemblyTest, FaultsAreRefusedAndLeaveNoWorkingFile) {
    const std::string now = NoiseBytes(300000, 6);
    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* expected;
    } cases[] = {
        {"a damaged frame", [](std::string& b) { b[b.size() / 2] ^= 0x40; }, "http://127.0.0.1/packs/x.zst: chunk "},
        {"a range cut short", [](std::string& b) { b.resize(b.size() - 3); }, "came short"},
        {"a range too long", [](std::string& b) { b += "x"; }, "more bytes than the range"},
        {"an error page", [](std::string& b) { b = "<html>Not Found</html>"; }, "came short"},
        {"other bytes of the same length", [](std::string& b) { b.replace(0, 22, "<html>Not Found</html>"); },
         "http://127.0.0.1/packs/x.zst: chunk 0 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        damage = c.damage;
        try {
            Assemble(now, nullptr);
            ADD_FAILURE() << "assembled";
        } catch (const update::PackFetchError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
        }
        EXPECT_FALSE(dir.Exists("new.bin"));
    }
}

TEST_F(PackAssemblyTest, AnAssemblyOfAnotherDigestIsRefused) {
    const std::string now = NoiseBytes(100000, 7);
    const Pack pack = MakePack(now);
    // No old chunks, so the whole pack is fetched; only the expected digest is wrong.
    const auto plan = update::PlanPackFetch(pack.Index, {});
    try {
        update::AssemblePack(pack.Index, plan, "", Server(pack.Frames), "packs/x.zst", dir / "new.bin",
                             BytesDigestHex("something else"));
        FAIL() << "assembled";
    } catch (const update::PackFetchError& error) {
        EXPECT_NE(std::string(error.what()).find("packs/x.zst assembles to other contents than listed"),
                  std::string::npos) << error.what();
    }
    EXPECT_FALSE(dir.Exists("new.bin"));
}

TEST_F(PackAssemblyTest, AnOldCopyChangedSinceItWasCutIsNoticed) {
    const std::string old = NoiseBytes(500000, 8);
    std::string now = old;
    now[10] ^= 1;
    const Pack pack = MakePack(now);
    dir.Write("old.bin", old);
    // The plan is made from the old copy as first cut, then one byte of it changes, so chunks
    // taken from it no longer match their hashes.
    const auto plan = update::PlanPackFetch(pack.Index, CutFile(dir / "old.bin"));
    std::string changed = old;
    changed[400000] ^= 1;
    dir.Write("old.bin", changed);
    EXPECT_THROW(update::AssemblePack(pack.Index, plan, dir / "old.bin", Server(pack.Frames), "p", dir / "new.bin",
                                      BytesDigestHex(now)),
                 update::PackFetchError);
    EXPECT_FALSE(dir.Exists("new.bin"));
}

}  // namespace
