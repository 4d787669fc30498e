#pragma once
// Packs beside the archives: packs/<digest>.zst, the file's content-defined chunks each as its
// own zstd frame (so `zstd -dc` gives the file back), and packs/<digest>.idx, where each frame
// lies. Launchers that know packs fetch only the chunks their old copy lacks.
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace publish {

// Level 19 of zstd would take the packs to the archives' size at many times the time; this one
// keeps them close to the archives at a fraction of bzip2's time (measured on the sample client).
constexpr int DefaultPackLevel = 9;  // torvane-publish --help names it
constexpr const char* PacksFolderName = "packs";

std::string PackPath(const std::string& packsFolder, const std::string& digest);   // .zst
std::string IndexPath(const std::string& packsFolder, const std::string& digest);  // .idx

struct PackMade {
    uint64_t PackSize = 0;
    uint64_t IndexSize = 0;
};

// Cuts source, compresses every chunk at level, writes the pack and then its index, each under
// a temporary name renamed into place when complete. Throws, naming the file, when source
// cannot be read or no longer has the digest it was listed with. progress (may be null)
// counts the bytes read.
PackMade WritePack(const std::string& source, const std::string& packsFolder, const std::string& digest, int level,
                   std::atomic<uint64_t>* progress);

// Whether a complete pack of digest is there: its index reads, names today's chunking
// (chunks::DefaultChunkParams), and the pack is as long as the index says.
bool PackStillThere(const std::string& packsFolder, const std::string& digest);

// Removes the packs (and their working files) of digests not in keep; returns how many went.
// Nothing but "<32 lowercase hex digits>.zst", ".idx" and their ".part" files is touched.
size_t RemovePacksExcept(const std::string& packsFolder, const std::set<std::string>& keep);

}  // namespace publish
