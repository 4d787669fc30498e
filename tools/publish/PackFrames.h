#pragma once
// A pack as it is built: each chunk compressed as its own zstd frame, and the index that says
// where the frames lie. WritePack writes the frames to packs/<digest>.zst; the fuzz targets
// keep them in memory.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/chunks/ChunkHash.h"
#include "data/chunks/ChunkParams.h"
#include "data/chunks/PackIndex.h"

typedef struct ZSTD_CCtx_s ZSTD_CCtx;

namespace publish {

class PackFrames {
public:
    // name: the file packed, for errors. params: what the chunks were cut with.
    PackFrames(int level, const chunks::ChunkParams& params, const std::string& name);
    ~PackFrames();
    PackFrames(const PackFrames&) = delete;
    PackFrames& operator=(const PackFrames&) = delete;

    // The frame of the next chunk, valid until the next call; the index gains its record.
    std::string_view Add(const uint8_t* bytes, uint32_t length, const chunks::ChunkHash& hash);
    // The frame that ends the pack when no chunk was added (an empty file: one empty frame,
    // so the pack still decodes), else nothing; then the index is complete.
    std::string_view Finish(uint64_t fileSize);
    const chunks::PackIndex& Index() const { return index_; }

private:
    struct CCtxFree {
        void operator()(ZSTD_CCtx* context) const;
    };
    std::unique_ptr<ZSTD_CCtx, CCtxFree> context_;
    std::string name_;
    std::vector<char> frame_;
    chunks::PackIndex index_;
};

}  // namespace publish
