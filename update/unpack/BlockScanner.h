#pragma once
// Finds where the blocks of a bzip2 stream may begin: the 48-bit block magic and the
// end-of-stream magic, at any bit offset (bits run from the most significant bit of each byte).
// A find is only a candidate: the same bits can occur inside a block.
#include <cstddef>
#include <cstdint>
#include <vector>

struct BlockMark {
    uint64_t bit;       // position of the magic's first bit in the stream
    bool endOfStream;   // the end-of-stream magic, not a block magic
};

inline constexpr uint64_t BlockMagic = 0x314159265359;
inline constexpr uint64_t EndOfStreamMagic = 0x177245385090;

class BlockScanner {
public:
    // Finds no magic that starts before firstBit (the stream header).
    explicit BlockScanner(uint64_t firstBit);

    // bytes hold the stream's bytes [base, base + size); they must start at or before
    // NextByte(). Appends to marks, in order, every magic that starts in a byte whose seven
    // following bytes are there too (all of them when final: no more bytes will come).
    void Scan(const uint8_t* bytes, uint64_t base, size_t size, bool final, std::vector<BlockMark>& marks);

    // The first byte whose magics are not looked for yet.
    uint64_t NextByte() const { return next_; }
    // true when every magic starting at or before bit has been reported.
    bool Passed(uint64_t bit) const { return bit / 8 < next_; }

private:
    uint64_t first_;
    uint64_t next_;
};
