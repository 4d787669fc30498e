#pragma once
// The gear hash's table of 256 random 64-bit values, computed at compile time by a fixed
// formula so every build on every system cuts the same: entry i is the (i + 1)-th output of
// splitmix64 seeded with 0 (state += 0x9e3779b97f4a7c15; z = state;
// z = (z ^ z >> 30) * 0xbf58476d1ce4e5b9; z = (z ^ z >> 27) * 0x94d049bb133111eb; z ^ z >> 31).
#include <array>
#include <cstdint>

namespace chunks {

constexpr uint64_t SplitMix64Next(uint64_t& state) {
    state += 0x9e3779b97f4a7c15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

constexpr std::array<uint64_t, 256> MakeGearTable() {
    std::array<uint64_t, 256> table{};
    uint64_t state = 0;
    for (auto& entry : table)
        entry = SplitMix64Next(state);
    return table;
}

inline constexpr std::array<uint64_t, 256> GearTable = MakeGearTable();

}  // namespace chunks
