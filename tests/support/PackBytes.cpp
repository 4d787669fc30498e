#include "tests/support/PackBytes.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "data/chunks/PackIndex.h"
#include "data/chunks/StreamChunker.h"

namespace testing_support {

PackBytes MakePack(const std::string& contents, const chunks::ChunkParams& params) {
    chunks::PackIndex index;
    index.Params = params;
    PackBytes made;
    size_t at = 0;
    index.FileSize = chunks::CutStream(
        [&](uint8_t* buffer, size_t count) {
            const size_t n = std::min(count, contents.size() - at);
            std::memcpy(buffer, contents.data() + at, n);
            at += n;
            return n;
        },
        [&](const chunks::ChunkInfo& chunk, const uint8_t* data) {
            std::string frame(ZSTD_compressBound(chunk.Length), '\0');
            frame.resize(ZSTD_compress(frame.data(), frame.size(), data, chunk.Length, 3));
            index.Chunks.push_back({index.PackSize, static_cast<uint32_t>(frame.size()), chunk.Length, chunk.Hash});
            index.PackSize += frame.size();
            made.Pack += frame;
        },
        params);
    // As the publisher does: an empty file is one empty frame, so that its pack still decodes.
    if (index.Chunks.empty()) {
        std::string frame(ZSTD_compressBound(0), '\0');
        frame.resize(ZSTD_compress(frame.data(), frame.size(), nullptr, 0, 3));
        index.Chunks.push_back({0, static_cast<uint32_t>(frame.size()), 0, chunks::HashChunk(nullptr, 0)});
        index.PackSize = frame.size();
        made.Pack = frame;
    }
    made.Index = chunks::WritePackIndex(index);
    return made;
}

}  // namespace testing_support
