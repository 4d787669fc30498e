#pragma once
// The index of a pack (packs/<digest>.idx): how the file is cut, and where each chunk's zstd
// frame lies in packs/<digest>.zst. All numbers little-endian:
//
//   offset  size  field
//   0       8     "TVPACKIX"
//   8       4     format version, 1
//   12      4     minimum chunk size     } the chunking parameters
//   16      4     average chunk size     } the file was cut with
//   20      4     maximum chunk size     }
//   24      4     chunk count N (at least 1: an empty file is one empty chunk)
//   28      8     the file's length
//   36      8     the pack's length
//   44      32*N  per chunk: offset in the pack (8), length in the pack (4), length unpacked (4),
//                 the first 16 bytes of the SHA-256 of its unpacked bytes (16)
//
// Frames follow one another from offset 0 without gaps, and the pack ends with the last one.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/chunks/ChunkHash.h"
#include "data/chunks/ChunkParams.h"

namespace chunks {

constexpr uint32_t PackIndexVersion = 1;
constexpr size_t PackIndexHeaderSize = 44;
constexpr size_t PackIndexRecordSize = 32;

// A malformed index; the message names the index.
class PackIndexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PackChunk {
    uint64_t PackOffset;
    uint32_t PackLength;
    uint32_t Length;
    ChunkHash Hash;
};

struct PackIndex {
    ChunkParams Params = DefaultChunkParams;
    uint64_t FileSize = 0;
    uint64_t PackSize = 0;
    std::vector<PackChunk> Chunks;
};

// The most a chunk's frame may take in the pack: zstd never needs more for a chunk of
// maxChunkSize bytes (its bound is about 1/256 above the input plus a header).
constexpr uint64_t MaxFrameSize(uint32_t maxChunkSize) { return uint64_t{maxChunkSize} + maxChunkSize / 128 + 1024; }

// The index's bytes.
std::string WritePackIndex(const PackIndex& index);
// The most bytes the index of a file of at most fileSize bytes can take: every chunk but the last
// holds at least the smallest minimum a publisher cuts with, and a file past 2^32 chunks has no
// index at all.
constexpr uint64_t MostPackIndexBytes(uint64_t fileSize) {
    const uint64_t chunks = fileSize / SmallestPublishedMinSize + 1;
    return chunks >= (uint64_t{1} << 32) ? PackIndexHeaderSize + PackIndexRecordSize * ((uint64_t{1} << 32) - 1)
                                         : PackIndexHeaderSize + PackIndexRecordSize * chunks;
}

// The most bytes the pack of a file of at most fileSize bytes can take, cut with any published
// chunking: the file's bytes with zstd's bound over them, and a frame's header and more per
// chunk. UINT64_MAX when that would not fit in 64 bits.
constexpr uint64_t MostPackBytes(uint64_t fileSize) {
    if (fileSize > (uint64_t{1} << 60))
        return UINT64_MAX;
    return fileSize + fileSize / 128 + 1024 * (fileSize / SmallestPublishedMinSize + 1);
}

// Checks everything: size, signature, version, parameters, every offset and length, the sums.
// The parameters must be one of PublishedChunkings: a client takes only a chunking a publisher
// writes, never one a server made up. PackIndexError naming name (the index's file or URL) on
// any fault.
PackIndex ReadPackIndex(std::string_view bytes, const std::string& name);
// The same, the parameters exactly params (the fuzz targets cut with others).
PackIndex ReadPackIndex(std::string_view bytes, const std::string& name, const ChunkParams& params);

}  // namespace chunks
