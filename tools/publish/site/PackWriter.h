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

// From this level on, zstd parses a chunk of 4 to 64 KiB optimally and takes matches of 3 bytes:
// a tenth fewer bytes than level 9 on the sample client, below the bzip2 archives, where the
// players' patches go; it packs at a few times level 9's time, still under bzip2's.
constexpr int DefaultPackLevel = 14;  // torvane-publish --help names it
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
