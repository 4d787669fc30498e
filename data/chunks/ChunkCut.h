#pragma once
// Where the next content-defined chunk ends.
#include <cstddef>
#include <cstdint>

#include "data/chunks/ChunkParams.h"

namespace chunks {

// The length of the chunk that begins at data, given size bytes from there on; size must hold
// at least MaxSize bytes unless they are the last of the stream. Never more than MaxSize, never
// less than MinSize unless size is less.
size_t FindCut(const uint8_t* data, size_t size, const ChunkParams& params = DefaultChunkParams);

}  // namespace chunks
