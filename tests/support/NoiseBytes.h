#pragma once
// Bytes that compress poorly and are the same on every run and platform: one linear
// congruential sequence, the top byte of each step.
#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

inline std::string NoiseBytes(size_t count, uint32_t seed) {
    std::string bytes(count, '\0');
    uint32_t x = seed;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

}  // namespace testing_support
