/*
 * Hashes chunks with libgcrypt's SHA-256, keeping the first 16 of its 32 bytes, and spells such a
 * hash as 32 lowercase hex digits.
 */
#include "data/chunks/ChunkHash.h"

#include <gcrypt.h>

#include <cstring>

#include "data/Crypto.h"

namespace chunks {

ChunkHash HashChunk(const void* data, size_t size) {
    crypto::InitGcrypt();
    uint8_t digest[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, data, size);
    ChunkHash hash{};
    std::memcpy(hash.data(), digest, hash.size());
    return hash;
}

std::string ChunkHashToHex(const ChunkHash& hash) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // High nibble first, so the digits read in byte order.
    for (uint8_t byte : hash) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

}  // namespace chunks
