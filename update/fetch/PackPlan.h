#pragma once
// What a pack fetch must do for one file: which chunks the old copy already holds (taken from
// it), and which byte ranges of the pack bring the rest. Adjacent frames to fetch are merged
// into one range; without any reusable chunk the whole pack is one range.
#include <cstdint>
#include <map>
#include <vector>

#include "data/chunks/PackIndex.h"
#include "data/chunks/StreamChunker.h"

namespace update {

struct PackRange {
    uint64_t Offset;  // in the pack
    uint64_t Length;
    size_t FirstChunk;  // the index's chunks [FirstChunk, FirstChunk + Chunks) it holds
    size_t Chunks;
};

struct PackPlan {
    // Per chunk of the index: its offset in the old copy, or -1 when it comes from the pack.
    std::vector<int64_t> OldOffsets;
    std::vector<PackRange> Ranges;
    uint64_t FetchBytes = 0;   // of the pack
    uint64_t ReusedBytes = 0;  // of the file, taken from the old copy
};

// oldChunks: the old copy cut with the index's parameters (empty when there is none, or when it
// was cut with others: then nothing is reused).
PackPlan PlanPackFetch(const chunks::PackIndex& index, const std::vector<chunks::ChunkInfo>& oldChunks);

}  // namespace update
