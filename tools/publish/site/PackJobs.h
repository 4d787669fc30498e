#pragma once
// The packs of one publish, written on several threads: one per digest, so identical files
// share one pack, and none again whose pack is complete from an earlier publish.
#include <cstdint>
#include <string>
#include <vector>

namespace publish {

class PublishProgress;

struct PackSource {
    std::string SourcePath;
    std::string Digest;
    uint64_t Size = 0;
};

struct PacksWritten {
    size_t Written = 0;
    size_t Kept = 0;
    uint64_t Bytes = 0;   // of every listed pack, written or kept, indexes included
};

// The first error is raised once the packs already started are done.
PacksWritten WritePacks(const std::vector<PackSource>& files, const std::string& packsFolder, unsigned threads,
                        int level, PublishProgress& progress);

}  // namespace publish
