#pragma once
// The strong hash of a chunk's bytes: the first 16 bytes of its SHA-256, from libgcrypt (which
// offers no 128-bit BLAKE2b; SHA-256 runs on the processor's SHA instructions where there are any).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace chunks {

using ChunkHash = std::array<uint8_t, 16>;

ChunkHash HashChunk(const void* data, size_t size);
std::string ChunkHashToHex(const ChunkHash& hash);

}  // namespace chunks
