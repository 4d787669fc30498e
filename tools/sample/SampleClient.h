#pragma once
// A made-up game client for the demo, the tests and the benchmarks: nested folders, text and
// binary files of mixed compressibility, a "system" folder with the game program.
#include <cstdint>
#include <string>
#include <vector>

namespace sample {

struct SampleOptions {
    size_t Files = 300;
    uint64_t Bytes = 8 << 20;  // all files together
    uint64_t Seed = 1;         // the same seed gives the same client, byte for byte
};

// The game program, the one file worth checking on every run.
inline const char* const CriticalFile = "system/l2.exe";

// Writes the client into folder (created when missing); returns the "/"-separated relative
// paths of the files written, sorted. std::runtime_error naming the file when one cannot be written.
std::vector<std::string> MakeSampleClient(const std::string& folder, const SampleOptions& options);

// Contents for one file, deterministic in (seed, name, size); the kind follows the name's
// extension: ".ini", ".int", ".txt", ".htm" give text, the rest binary.
std::string SampleContents(const std::string& name, uint64_t size, uint64_t seed);

}  // namespace sample
