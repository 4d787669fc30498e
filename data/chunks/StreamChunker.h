#pragma once
// Cuts a stream into content-defined chunks as it is read: at most two maximum chunks of it are
// held at a time, so a file of any size can be cut in a 32-bit process.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "data/chunks/ChunkHash.h"
#include "data/chunks/ChunkParams.h"

namespace chunks {

struct ChunkInfo {
    uint64_t Offset;  // in the stream
    uint32_t Length;
    ChunkHash Hash;
};

// Up to count bytes into buffer; 0 at the end. Errors are the reader's to raise.
using ReadBytes = std::function<size_t(uint8_t* buffer, size_t count)>;
// Called once per chunk, in order, with the chunk's bytes (valid during the call only).
using OnChunk = std::function<void(const ChunkInfo& chunk, const uint8_t* bytes)>;

// Cuts everything read; an empty stream gives no chunk. Returns the stream's length.
uint64_t CutStream(const ReadBytes& read, const OnChunk& onChunk, const ChunkParams& params = DefaultChunkParams);

// The same over a file's contents; platform::IoError naming the file when it cannot be read.
uint64_t CutFile(const std::string& path, const OnChunk& onChunk, const ChunkParams& params = DefaultChunkParams);

}  // namespace chunks
