#pragma once
// Decodes one block of a bzip2 stream with libbz2, on its own: the block's bits are re-wrapped,
// shifted to a byte boundary, as a stream of one block ("BZh" + level, the block, the
// end-of-stream magic, the block's CRC as the stream's CRC). libbz2 then checks the block's CRC
// itself. Without the end ("open"), the stream runs on past the block as far as the bits go:
// decoding that finds what libbz2 would say about them.
#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

struct WrappedBlock {
    std::vector<char> bytes;
    size_t trueBytes = 0;  // leading bytes holding nothing but the header and the block's bits
    bool open = false;
};

// bits [shift, shift + bitCount) of source (shift < 8) make the block.
WrappedBlock WrapBlock(const uint8_t* source, unsigned shift, uint64_t bitCount, char level, uint32_t crc);
WrappedBlock WrapOpen(const uint8_t* source, unsigned shift, uint64_t bitCount, char level);

// Memory for libbz2 states that stays for the next block: a state needs the same few large
// allocations each time (about 3.7 MB at level 9).
class Bz2Memory {
public:
    Bz2Memory() = default;
    ~Bz2Memory();
    Bz2Memory(const Bz2Memory&) = delete;
    Bz2Memory& operator=(const Bz2Memory&) = delete;

    static void* Allocate(void* opaque, int count, int size);
    static void Release(void* opaque, void* block);

private:
    std::vector<std::pair<size_t, void*>> kept_;
};

class BlockDecoder {
public:
    enum class Outcome {
        Complete,    // the block, whole and with its CRC right, ends exactly where it was cut
        Damaged,     // libbz2 refused bits of the block itself (Code): the archive is bad
        Misfit,      // not a block that ends there: the cut was not a block boundary
        NeedsInput,  // open: the bits ran out first
        Stopped,     // the output callback asked to stop
    };
    struct Result {
        Outcome outcome;
        int code;  // libbz2's result for Damaged
    };
    // Receives decoded bytes in order, in chunks of up to ChunkSize; false stops decoding.
    using Output = std::function<bool(std::vector<char>&& chunk)>;
    static constexpr size_t ChunkSize = 256 * 1024;
    // The first chunk of a block is smaller: most files of a client are a few KiB, and a large
    // fresh buffer for each costs more than decoding it (under Wine far more).
    static constexpr size_t FirstChunkSize = 16 * 1024;

    BlockDecoder() = default;
    BlockDecoder(const BlockDecoder&) = delete;
    BlockDecoder& operator=(const BlockDecoder&) = delete;

    // Throws BZip2Error (code only, no archive name) when libbz2 cannot start.
    Result Decode(const WrappedBlock& block, const Output& output);

private:
    Bz2Memory memory_;
};
