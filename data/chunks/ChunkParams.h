#pragma once
// The chunking packs are cut with: FastCDC-style content-defined chunks over a gear hash.
// Publisher and launcher must cut alike: every .idx states the sizes its file was cut with,
// and a launcher cuts its old copy with those, provided they are among PublishedChunkings.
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

// Average 16 KiB: an edit of a few KiB costs a few times its size in chunks, not a 64 KiB one
// or two; an index stays at 0.2 % of its file (32 bytes a chunk), and adjacent chunks to fetch
// still go as one range. What publishers write from now on.
constexpr ChunkParams DefaultChunkParams{4 * 1024, 16 * 1024, 64 * 1024};
// What publishers wrote before (average 64 KiB): sites published then still patch.
constexpr ChunkParams EarlierChunkParams{16 * 1024, 64 * 1024, 256 * 1024};
// Every chunking a publisher ever wrote, the only ones a launcher takes: an index naming any
// other (1/1/1 would make an index of a record per byte) is refused, and the file's archive
// comes instead.
inline constexpr ChunkParams PublishedChunkings[] = {DefaultChunkParams, EarlierChunkParams};
// The smallest minimum among them: what bounds an index's length for a file of a given size.
constexpr uint32_t SmallestPublishedMinSize = DefaultChunkParams.MinSize < EarlierChunkParams.MinSize
                                                  ? DefaultChunkParams.MinSize
                                                  : EarlierChunkParams.MinSize;
// The largest maximum: what bounds a frame's window when a pack is decoded without its index.
constexpr uint32_t LargestPublishedMaxSize = DefaultChunkParams.MaxSize > EarlierChunkParams.MaxSize
                                                 ? DefaultChunkParams.MaxSize
                                                 : EarlierChunkParams.MaxSize;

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
