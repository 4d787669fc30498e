#pragma once
// A pack as it is built: each chunk compressed as its own zstd frame, and the index that says
// where the frames lie. The publisher writes the frames to packs/<digest>.zst as they come;
// PackContents keeps a whole pack in memory, for tests and fuzz targets.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/chunks/ChunkHash.h"
#include "data/chunks/ChunkParams.h"
#include "data/chunks/PackIndex.h"

typedef struct ZSTD_CCtx_s ZSTD_CCtx;

namespace chunks {

class PackFrames {
public:
    // name: the file packed, for errors. params: what the chunks were cut with.
    PackFrames(int level, const ChunkParams& params, const std::string& name);
    ~PackFrames();
    PackFrames(const PackFrames&) = delete;
    PackFrames& operator=(const PackFrames&) = delete;

    // The frame of the next chunk, valid until the next call; the index gains its record.
    std::string_view Add(const uint8_t* bytes, uint32_t length, const ChunkHash& hash);
    // The frame that ends the pack when no chunk was added (an empty file: one empty frame,
    // so the pack still decodes), else nothing; then the index is complete.
    std::string_view Finish(uint64_t fileSize);
    const PackIndex& Index() const { return index_; }

private:
    struct CCtxFree {
        void operator()(ZSTD_CCtx* context) const;
    };
    std::unique_ptr<ZSTD_CCtx, CCtxFree> context_;
    std::string name_;
    std::vector<char> frame_;
    PackIndex index_;
};

// contents cut with params and packed at level, as the publisher packs a file.
struct PackedContents {
    std::string Frames;
    PackIndex Index;
};
PackedContents PackContents(std::string_view contents, int level, const ChunkParams& params = DefaultChunkParams);

}  // namespace chunks
