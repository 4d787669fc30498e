#pragma once
// The little-endian numbers of the pack and bundle indexes.
#include <cstdint>
#include <string>
#include <string_view>

namespace chunks {

// Appends the low bytes of value, least significant first.
inline void PutLittleEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The number in count bytes at at; the caller has checked that they are there.
inline uint64_t GetLittleEndian(std::string_view bytes, size_t at, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

}  // namespace chunks
