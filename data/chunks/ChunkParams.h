#pragma once
// The chunking every pack is cut with: FastCDC-style content-defined chunks over a gear hash.
// Publisher and launcher must cut alike, so these values are part of the pack index format
// (written into every .idx); changing one means a new index version.
#include <cstdint>

namespace chunks {

struct ChunkParams {
    uint32_t MinSize;  // no cut before this many bytes (cut-point skipping)
    uint32_t AvgSize;  // the normal size: the strict mask below it, the loose one above
    uint32_t MaxSize;  // a cut here whatever the hash says
    bool operator==(const ChunkParams& other) const {
        return MinSize == other.MinSize && AvgSize == other.AvgSize && MaxSize == other.MaxSize;
    }
    bool operator!=(const ChunkParams& other) const { return !(*this == other); }
};

// Average 64 KiB: small enough that an edit costs little, large enough that an index stays a
// few KiB per 100 MiB and range requests stay few.
constexpr ChunkParams DefaultChunkParams{16 * 1024, 64 * 1024, 256 * 1024};

// Normalised chunking, level 2: below AvgSize a cut needs log2(AvgSize) + 2 zero bits, above it
// log2(AvgSize) - 2. The bits tested are the hash's top ones: with a shift-left gear hash they
// depend on the last 64 bytes, the low ones on only the last few.
constexpr uint64_t TopBitsMask(unsigned bits) { return bits == 0 ? 0 : ~uint64_t{0} << (64 - bits); }
constexpr unsigned Log2(uint32_t value) { return value <= 1 ? 0 : 1 + Log2(value / 2); }
constexpr uint64_t StrictMask(const ChunkParams& p) { return TopBitsMask(Log2(p.AvgSize) + 2); }
constexpr uint64_t LooseMask(const ChunkParams& p) { return TopBitsMask(Log2(p.AvgSize) - 2); }

// The largest chunk an index may describe, whatever its parameters say.
constexpr uint32_t ChunkSizeLimit = 16 * 1024 * 1024;

}  // namespace chunks
