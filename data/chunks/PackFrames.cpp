#include "data/chunks/PackFrames.h"

// The row match finder is chosen by hand below, an advanced parameter.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "data/chunks/StreamChunker.h"

namespace chunks {

namespace {
// libzstd fits a frame's window to the chunk; past 2^14 bytes it would choose rows on x86-64.
constexpr uint32_t RowWindowFrom = 1u << 14;
}  // namespace

void PackFrames::CCtxFree::operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }

PackFrames::PackFrames(int level, const ChunkParams& params, const std::string& name)
    : context_(ZSTD_createCCtx()), name_(name), frame_(ZSTD_compressBound(params.MaxSize)) {
    if (!context_)
        throw std::runtime_error("out of memory for zstd while packing " + name);
    ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_compressionLevel, level);
    // The index holds each chunk's hash and length; frames need neither a checksum nor a size.
    ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_checksumFlag, 0);
    index_.Params = params;
}

PackFrames::~PackFrames() = default;

std::string_view PackFrames::Add(const uint8_t* bytes, uint32_t length, const ChunkHash& hash) {
    // Left to itself, libzstd picks its match finder by whether the build has SSE2, so a 32-bit
    // Windows publisher would write other frames than a 64-bit one. The choice made here is the
    // one it makes on x86-64 (rows past a 16 KiB window), so every build writes the same bytes and
    // a site republished elsewhere stays identical for mirrors and caches.
    const ZSTD_paramSwitch_e rows = length > RowWindowFrom ? ZSTD_ps_enable : ZSTD_ps_disable;
    const size_t set = ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_useRowMatchFinder, rows);
    if (ZSTD_isError(set))
        throw std::runtime_error("zstd refused its match finder while packing " + name_ + ": " + ZSTD_getErrorName(set));
    const size_t size = ZSTD_compress2(context_.get(), frame_.data(), frame_.size(), bytes, length);
    if (ZSTD_isError(size))
        throw std::runtime_error("zstd failed on " + name_ + ": " + ZSTD_getErrorName(size));
    index_.Chunks.push_back({index_.PackSize, static_cast<uint32_t>(size), length, hash});
    index_.PackSize += size;
    return {frame_.data(), size};
}

std::string_view PackFrames::Finish(uint64_t fileSize) {
    index_.FileSize = fileSize;
    if (!index_.Chunks.empty())
        return {};
    return Add(nullptr, 0, HashChunk(nullptr, 0));
}

PackedContents PackContents(std::string_view contents, int level, const ChunkParams& params) {
    PackFrames frames(level, params, "a file in memory");
    PackedContents packed;
    size_t at = 0;
    const uint64_t size = CutStream(
        [&](uint8_t* buffer, size_t count) {
            const size_t n = std::min(count, contents.size() - at);
            std::memcpy(buffer, contents.data() + at, n);
            at += n;
            return n;
        },
        [&](const ChunkInfo& chunk, const uint8_t* bytes) { packed.Frames += frames.Add(bytes, chunk.Length, chunk.Hash); },
        params);
    packed.Frames += frames.Finish(size);
    packed.Index = frames.Index();
    return packed;
}

}  // namespace chunks
