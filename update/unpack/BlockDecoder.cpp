#include "update/unpack/BlockDecoder.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "update/unpack/BlockScanner.h"
#include "update/unpack/BZip2Failure.h"

namespace {

// Writes bits at the end of a zero-filled buffer, most significant bit first.
class BitAppender {
public:
    BitAppender(std::vector<char>& bytes, uint64_t bit) : bytes_(bytes), bit_(bit) {}
    void Put(uint64_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            if ((value >> i) & 1)
                bytes_[static_cast<size_t>(bit_ / 8)] |= static_cast<char>(0x80u >> (bit_ % 8));
            ++bit_;
        }
    }

private:
    std::vector<char>& bytes_;
    uint64_t bit_;
};

constexpr size_t HeaderBytes = 4;

// Header, then the bits shifted to the buffer's byte 4; room for tailBits more, zero-filled.
std::vector<char> Shifted(const uint8_t* source, unsigned shift, uint64_t bitCount, char level, unsigned tailBits) {
    const size_t blockBytes = static_cast<size_t>((bitCount + 7) / 8);
    std::vector<char> out(HeaderBytes + static_cast<size_t>((bitCount + tailBits + 7) / 8), 0);
    out[0] = 'B';
    out[1] = 'Z';
    out[2] = 'h';
    out[3] = level;
    char* to = out.data() + HeaderBytes;
    if (shift == 0) {
        std::memcpy(to, source, blockBytes);
    } else {
        // The last source byte needed is byte (shift + bitCount - 1) / 8.
        const size_t sourceBytes = static_cast<size_t>((shift + bitCount + 7) / 8);
        for (size_t k = 0; k < blockBytes; ++k) {
            const unsigned next = k + 1 < sourceBytes ? source[k + 1] : 0;
            to[k] = static_cast<char>(static_cast<uint8_t>(source[k] << shift) | (next >> (8 - shift)));
        }
    }
    if (bitCount % 8 != 0)
        to[blockBytes - 1] &= static_cast<char>(0xFF00u >> (bitCount % 8));
    return out;
}

}  // namespace

WrappedBlock WrapBlock(const uint8_t* source, unsigned shift, uint64_t bitCount, char level, uint32_t crc) {
    WrappedBlock block;
    block.bytes = Shifted(source, shift, bitCount, level, 80);
    BitAppender tail(block.bytes, HeaderBytes * 8 + bitCount);
    tail.Put(EndOfStreamMagic, 48);
    tail.Put(crc, 32);
    block.trueBytes = static_cast<size_t>((HeaderBytes * 8 + bitCount) / 8);
    return block;
}

WrappedBlock WrapOpen(const uint8_t* source, unsigned shift, uint64_t bitCount, char level) {
    WrappedBlock block;
    // Whole bytes only: the bits of a last partial byte would be followed by bits that are not
    // the archive's. Those few bits (fewer than 8) are left out, so running out there counts as
    // the archive running out.
    block.bytes = Shifted(source, shift, bitCount - bitCount % 8, level, 0);
    block.trueBytes = block.bytes.size();
    block.open = true;
    return block;
}

Bz2Memory::~Bz2Memory() {
    for (auto& kept : kept_)
        std::free(kept.second);
}

// Each allocation starts with its size, so a released one can be kept for the same request.
void* Bz2Memory::Allocate(void* opaque, int count, int size) {
    auto* self = static_cast<Bz2Memory*>(opaque);
    if (count < 0 || size < 0)
        return nullptr;
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(size);
    for (size_t i = 0; i < self->kept_.size(); ++i) {
        if (self->kept_[i].first == bytes) {
            void* block = self->kept_[i].second;
            self->kept_.erase(self->kept_.begin() + static_cast<std::ptrdiff_t>(i));
            return static_cast<char*>(block) + alignof(std::max_align_t);
        }
    }
    if (bytes > std::numeric_limits<size_t>::max() - alignof(std::max_align_t))
        return nullptr;
    void* block = std::malloc(bytes + alignof(std::max_align_t));
    if (!block)
        return nullptr;
    *static_cast<size_t*>(block) = bytes;
    return static_cast<char*>(block) + alignof(std::max_align_t);
}

void Bz2Memory::Release(void* opaque, void* pointer) {
    auto* self = static_cast<Bz2Memory*>(opaque);
    if (!pointer)
        return;
    void* block = static_cast<char*>(pointer) - alignof(std::max_align_t);
    // A state is two allocations; a few more cover a change of level.
    constexpr size_t Keep = 4;
    if (self->kept_.size() < Keep) {
        try {
            self->kept_.emplace_back(*static_cast<size_t*>(block), block);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    std::free(block);
}

BlockDecoder::Result BlockDecoder::Decode(const WrappedBlock& block, const Output& output) {
    bz_stream stream{};
    stream.bzalloc = &Bz2Memory::Allocate;
    stream.bzfree = &Bz2Memory::Release;
    stream.opaque = &memory_;
    const int init = BZ2_bzDecompressInit(&stream, 0, 0);
    if (init != BZ_OK)
        throw BZip2Error("libbz2 cannot start", init);
    struct End {
        bz_stream& stream;
        ~End() { BZ2_bzDecompressEnd(&stream); }
    } end{stream};

    // Counts stay far below 4 GiB: a block is a few MB at most.
    stream.next_in = const_cast<char*>(block.bytes.data());
    stream.avail_in = static_cast<unsigned int>(block.bytes.size());
    size_t size = FirstChunkSize;
    std::vector<char> chunk(size);
    size_t used = 0;
    bool outputSeen = false;
    for (;;) {
        const unsigned int inBefore = stream.avail_in;
        stream.next_out = chunk.data() + used;
        stream.avail_out = static_cast<unsigned int>(size - used);
        const int rc = BZ2_bzDecompress(&stream);
        const size_t produced = size - used - stream.avail_out;
        used += produced;
        const size_t consumed = stream.total_in_lo32;
        if (rc < 0) {
            // An error decided by bytes of the block alone is the archive's; one that needed the
            // added end may only mean the cut was in the wrong place.
            return {block.open || consumed <= block.trueBytes ? Outcome::Damaged : Outcome::Misfit, rc};
        }
        if (!outputSeen && used > 0) {
            outputSeen = true;
            // Output starts once the block's last symbol is read: the block ran past the cut if
            // that took a byte of the added end.
            if (!block.open && rc == BZ_OK && consumed > block.trueBytes + 1)
                return {Outcome::Misfit, 0};
        }
        if (rc == BZ_STREAM_END) {
            if (block.open || consumed != block.bytes.size())
                return {Outcome::Misfit, 0};
            if (used > 0) {
                chunk.resize(used);
                if (!output(std::move(chunk)))
                    return {Outcome::Stopped, 0};
            }
            return {Outcome::Complete, 0};
        }
        if (used == size) {
            if (!output(std::move(chunk)))
                return {Outcome::Stopped, 0};
            size = ChunkSize;
            chunk.assign(size, 0);
            used = 0;
        } else if (stream.avail_in == 0 || (produced == 0 && stream.avail_in == inBefore)) {
            return {block.open ? Outcome::NeedsInput : Outcome::Misfit, 0};
        }
    }
}
