/*
 * Compresses each chunk into its own zstd frame with one reused context and one output buffer,
 * recording each frame's offset, compressed length, raw length and hash in the index as it goes.
 * Frames are returned as views into that single buffer, so the caller must use each before calling
 * Add again.
 */
#include "tools/publish/PackFrames.h"

#include <zstd.h>

#include <stdexcept>

namespace publish {

void PackFrames::CCtxFree::operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }

PackFrames::PackFrames(int level, const chunks::ChunkParams& params, const std::string& name)
    : context_(ZSTD_createCCtx()), name_(name), frame_(ZSTD_compressBound(params.MaxSize)) {
    if (!context_)
        throw std::runtime_error("out of memory for zstd while packing " + name);
    ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_compressionLevel, level);
    // The index holds each chunk's hash and length; frames need neither a checksum nor a size.
    ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_checksumFlag, 0);
    index_.Params = params;
}

PackFrames::~PackFrames() = default;

std::string_view PackFrames::Add(const uint8_t* bytes, uint32_t length, const chunks::ChunkHash& hash) {
    const size_t size = ZSTD_compress2(context_.get(), frame_.data(), frame_.size(), bytes, length);
    if (ZSTD_isError(size))
        throw std::runtime_error("zstd failed on " + name_ + ": " + ZSTD_getErrorName(size));
    // The offset is PackSize before this frame: frames of 10 and 20 bytes get offsets 0 and 10,
    // leaving PackSize 30.
    index_.Chunks.push_back({index_.PackSize, static_cast<uint32_t>(size), length, hash});
    index_.PackSize += size;
    return {frame_.data(), size};
}

std::string_view PackFrames::Finish(uint64_t fileSize) {
    index_.FileSize = fileSize;
    // Chunks were added, so their frames are already out and nothing more is written.
    if (!index_.Chunks.empty())
        return {};
    // An empty file still gets one frame, of zero bytes, so the pack and its index are never
    // empty.
    return Add(nullptr, 0, chunks::HashChunk(nullptr, 0));
}

}  // namespace publish
