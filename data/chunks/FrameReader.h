#pragma once
// The frames of a run of a pack's chunks as their bytes arrive: each chunk's zstd frame is
// gathered, decoded and checked against the pack's index (exactly one frame of the length the
// index gives, decoding to the chunk's length and hash) before its bytes are handed on. The
// client's assembly and the publisher's verify read packs through it.
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/chunks/PackIndex.h"

namespace chunks {

// A frame that is not what the index says; the text names the pack and the chunk.
class FrameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FrameDecoderFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
using FrameDecoder = std::unique_ptr<ZSTD_DCtx, FrameDecoderFree>;

// std::bad_alloc when libzstd cannot make one.
FrameDecoder MakeFrameDecoder();

class FrameReader {
public:
    using ChunkSink = std::function<void(const uint8_t* data, size_t size)>;

    // Reads chunks first to first + count - 1 of index, naming them after packName; decoder is
    // borrowed and may serve one reader after another.
    FrameReader(const PackIndex& index, size_t first, size_t count, std::string packName, ZSTD_DCtx& decoder,
                ChunkSink sink);

    // Takes bytes up to the end of the last chunk's frame and returns how many it took (fewer
    // than size means bytes past the run); FrameError when a frame does not check.
    size_t Write(const void* data, size_t size);
    // Every chunk of the run came.
    bool Complete() const { return next_ == end_; }
    // The chunk whose frame comes next.
    size_t Next() const { return next_; }

private:
    void DecodeFrame();

    const PackIndex& index_;
    size_t next_;
    size_t end_;
    std::string packName_;
    ZSTD_DCtx& decoder_;
    ChunkSink sink_;
    std::string frame_;
    std::vector<uint8_t> unpacked_;
};

}  // namespace chunks
