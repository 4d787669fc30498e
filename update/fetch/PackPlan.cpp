#include "update/fetch/PackPlan.h"

namespace update {

PackPlan PlanPackFetch(const chunks::PackIndex& index, const std::vector<chunks::ChunkInfo>& oldChunks) {
    // The first old chunk of each hash and length.
    std::map<std::pair<chunks::ChunkHash, uint32_t>, uint64_t> old;
    for (const auto& chunk : oldChunks)
        old.emplace(std::make_pair(chunk.Hash, chunk.Length), chunk.Offset);

    PackPlan plan;
    plan.OldOffsets.assign(index.Chunks.size(), -1);
    for (size_t i = 0; i < index.Chunks.size(); ++i) {
        const auto& chunk = index.Chunks[i];
        const auto found = chunk.Length == 0 ? old.end() : old.find({chunk.Hash, chunk.Length});
        if (found != old.end()) {
            plan.OldOffsets[i] = static_cast<int64_t>(found->second);
            plan.ReusedBytes += chunk.Length;
            continue;
        }
        plan.FetchBytes += chunk.PackLength;
        // Frames lie without gaps, so the previous chunk's frame ends where this one begins.
        if (!plan.Ranges.empty() && plan.Ranges.back().FirstChunk + plan.Ranges.back().Chunks == i) {
            plan.Ranges.back().Length += chunk.PackLength;
            ++plan.Ranges.back().Chunks;
        } else {
            plan.Ranges.push_back({chunk.PackOffset, chunk.PackLength, i, 1});
        }
    }
    return plan;
}

}  // namespace update
