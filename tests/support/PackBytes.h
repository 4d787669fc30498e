#pragma once
// What the publisher writes for a file's contents: its pack index and its pack (each chunk its
// own zstd frame), in memory.
#include <string>

#include "data/chunks/ChunkParams.h"

namespace testing_support {

struct PackBytes {
    std::string Index;
    std::string Pack;
};

// Cut with params: the publisher's chunking unless a case needs another.
PackBytes MakePack(const std::string& contents, const chunks::ChunkParams& params = chunks::DefaultChunkParams);

}  // namespace testing_support
