/*
 * Decodes a run of a pack's chunks as its bytes stream in. Write gathers each chunk's frame until
 * it holds the PackLength the index gives, then DecodeFrame checks and decodes it, hands the bytes
 * to the sink and moves to the next chunk. The index and the decoder are held by reference and
 * must outlive the reader.
 */
#include "data/chunks/FrameReader.h"

#include <algorithm>
#include <new>
#include <utility>

#include "data/chunks/ChunkHash.h"

namespace chunks {

FrameDecoder MakeFrameDecoder() {
    FrameDecoder decoder(ZSTD_createDCtx());
    if (!decoder)
        throw std::bad_alloc();
    return decoder;
}

FrameReader::FrameReader(const PackIndex& index, size_t first, size_t count, std::string packName,
                         ZSTD_DCtx& decoder, ChunkSink sink)
    : index_(index),
      next_(first),
      end_(std::min(first + count, index.Chunks.size())),
      packName_(std::move(packName)),
      decoder_(decoder),
      sink_(std::move(sink)) {}

size_t FrameReader::Write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    size_t taken = 0;
    while (taken < size && next_ < end_) {
        // Never more than the current frame still lacks, so each frame ends exactly at its chunk's
        // boundary and the following bytes start the next one.
        const size_t take = std::min<size_t>(size - taken, index_.Chunks[next_].PackLength - frame_.size());
        frame_.append(bytes + taken, take);
        taken += take;
        if (frame_.size() == index_.Chunks[next_].PackLength)
            DecodeFrame();
    }
    return taken;
}

void FrameReader::DecodeFrame() {
    const PackChunk& chunk = index_.Chunks[next_];
    const std::string which = packName_ + ": chunk " + std::to_string(next_) + " at " + std::to_string(chunk.PackOffset);
    // Two frames in the range, or one cut short, give a size other than frame_.size() and fail
    // here.
    if (ZSTD_findFrameCompressedSize(frame_.data(), frame_.size()) != frame_.size())
        throw FrameError(which + " is not one zstd frame of " + std::to_string(chunk.PackLength) + " bytes");
    // One byte more than the chunk: a frame that decodes to more is told from one that fits.
    unpacked_.resize(size_t{chunk.Length} + 1);
    const size_t size = ZSTD_decompressDCtx(&decoder_, unpacked_.data(), unpacked_.size(), frame_.data(), frame_.size());
    if (ZSTD_isError(size))
        throw FrameError(which + " does not decode: " + ZSTD_getErrorName(size));
    if (size != chunk.Length)
        throw FrameError(which + " decodes to " + std::to_string(size) + " bytes, the index says " +
                         std::to_string(chunk.Length));
    if (HashChunk(unpacked_.data(), size) != chunk.Hash)
        throw FrameError(which + " does not match its hash");
    // The sink sees unpacked_, which the next frame overwrites; frame_ is cleared and next_
    // advanced only after the sink returns.
    sink_(unpacked_.data(), size);
    frame_.clear();
    ++next_;
}

}  // namespace chunks
