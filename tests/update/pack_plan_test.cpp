/*
 * Tests PlanPackFetch on small hand-built indexes whose chunks are 20000 file bytes and 1000
 * packed bytes each, with a hash set from one byte. IndexOf builds the new file's pack index,
 * OldOf the old copy's chunks, and Describe turns the plan's ranges into text for comparison. The
 * cases check which pack ranges are fetched, how many bytes are reused, that FetchBytes equals the
 * summed range lengths, and where in the old copy reused chunks are read.
 */
#include "update/fetch/PackPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

chunks::ChunkHash H(uint8_t n) { return chunks::ChunkHash{n}; }

// An index of chunks with the hashes given, each 20000 bytes long and 1000 bytes packed.
chunks::PackIndex IndexOf(const std::vector<uint8_t>& hashes) {
    chunks::PackIndex index;
    for (uint8_t h : hashes) {
        // PackSize before the increment is this chunk's pack offset, so chunks sit at 0, 1000,
        // 2000 in the pack.
        index.Chunks.push_back({index.PackSize, 1000, 20000, H(h)});
        index.PackSize += 1000;
        index.FileSize += 20000;
    }
    return index;
}

std::vector<chunks::ChunkInfo> OldOf(const std::vector<uint8_t>& hashes) {
    std::vector<chunks::ChunkInfo> old;
    uint64_t offset = 0;
    for (uint8_t h : hashes) {
        // Old chunks lie at 0, 20000, 40000 in the old copy, matching the new file's chunk
        // lengths.
        old.push_back({offset, 20000, H(h)});
        offset += 20000;
    }
    return old;
}

std::string Describe(const update::PackPlan& plan) {
    std::string text;
    for (const auto& range : plan.Ranges)
        text += "[" + std::to_string(range.Offset) + "+" + std::to_string(range.Length) + " chunks " +
                std::to_string(range.FirstChunk) + ".." + std::to_string(range.FirstChunk + range.Chunks - 1) + "]";
    return text;
}

TEST(PackPlan, ReusesWhatTheOldCopyHoldsAndMergesTheRest) {
    const struct {
        const char* name;
        std::vector<uint8_t> now, old;
        std::string ranges;
        uint64_t reused;
    } cases[] = {
        {"no old copy: the whole pack", {1, 2, 3, 4}, {}, "[0+4000 chunks 0..3]", 0},
        {"unchanged", {1, 2, 3}, {1, 2, 3}, "", 60000},
        {"one chunk edited", {1, 9, 3}, {1, 2, 3}, "[1000+1000 chunks 1..1]", 40000},
        {"two runs apart", {9, 8, 3, 7, 5}, {1, 2, 3, 4, 5}, "[0+2000 chunks 0..1][3000+1000 chunks 3..3]", 40000},
        {"inserted at the start", {9, 1, 2, 3}, {1, 2, 3}, "[0+1000 chunks 0..0]", 60000},
        {"moved within the file", {3, 1, 2}, {1, 2, 3}, "", 60000},
        {"a chunk twice, once in the old copy", {1, 1, 2}, {1}, "[2000+1000 chunks 2..2]", 40000},
        {"nothing in common", {4, 5}, {1, 2, 3}, "[0+2000 chunks 0..1]", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In "two runs apart", new chunks 0 and 1 are adjacent and merge into 0+2000; chunk 3
        // stands alone at 3000; hashes 3 and 5 reuse 2 × 20000 = 40000.
        const auto plan = update::PlanPackFetch(IndexOf(c.now), OldOf(c.old));
        EXPECT_EQ(c.ranges, Describe(plan));
        EXPECT_EQ(c.reused, plan.ReusedBytes);
        uint64_t fetch = 0;
        for (const auto& range : plan.Ranges)
            fetch += range.Length;
        EXPECT_EQ(fetch, plan.FetchBytes);
    }
}

TEST(PackPlan, TakesFromTheOldCopyAtItsOwnOffsets) {
    const auto plan = update::PlanPackFetch(IndexOf({3, 1, 7}), OldOf({1, 2, 3}));
    // Hash 3 is the old copy's third chunk at 40000 and hash 1 its first at 0; hash 7 is absent,
    // hence -1.
    EXPECT_EQ((std::vector<int64_t>{40000, 0, -1}), plan.OldOffsets);
}

// A chunk of the same hash but another length is another chunk.
TEST(PackPlan, MatchesHashAndLengthTogether) {
    auto old = OldOf({1});
    old[0].Length = 19999;
    EXPECT_EQ(0u, update::PlanPackFetch(IndexOf({1}), old).ReusedBytes);
}

}  // namespace
