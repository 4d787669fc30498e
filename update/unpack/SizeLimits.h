#pragma once
// How much a run takes from a server before it stops: nothing it fetches or unpacks may grow
// without end, whatever the server sends.
#include <algorithm>
#include <cstdint>

// The update list's archive as it comes over the wire, and the list unpacked from it: far more
// than any list of a real game needs (a line is under 100 bytes).
inline constexpr uint64_t ListArchiveLimit = 64ull << 20;
inline constexpr uint64_t ListLimit = 256ull << 20;

// A game file unpacked from an archive of archiveSize bytes is never larger than 1000 times that
// archive, and at least 64 MiB is always allowed. bzip2 makes real game files (programs,
// textures, maps, sounds) 1.5 to 20 times smaller; only a file of long runs of one byte
// shrinks more, and a bomb (gigabytes of zeros in a few kilobytes) far more. Even a file past
// the bound could never replace a game file unless its digest is the listed one, so the bound
// only keeps the disk from filling.
inline constexpr uint64_t UnpackFloor = 64ull << 20;
inline constexpr uint64_t UnpackRatio = 1000;

inline uint64_t UnpackLimit(uint64_t archiveSize) {
    const uint64_t most = UINT64_MAX / UnpackRatio;
    return std::max(UnpackFloor, std::min(archiveSize, most) * UnpackRatio);
}
