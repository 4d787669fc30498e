/*
 * Builds bzip2 streams of many identical blocks of zeros without compressing them. One block is
 * cut bit for bit out of a libbz2 archive of zeros, checked by decompressing it alone, and cached;
 * Stream then repeats it after a header and, if asked, appends the end marker with the combined
 * CRC. ZeroBomb returns a complete stream with its unpacked size, EndlessZeros a stream cut off
 * mid-block with no end.
 */
#include "tests/support/Bz2Bomb.h"

#include <bzlib.h>

#include <stdexcept>
#include <vector>

#include "tests/support/Bz2Compress.h"

namespace testing_support {

namespace {

constexpr uint64_t BlockMagic = 0x314159265359ull;
constexpr uint64_t EndMagic = 0x177245385090ull;
constexpr size_t HeaderBits = 32;  // "BZh1"

// Reads count bits starting at bit offset bit, taking the most significant bit of each byte first,
// the order in which the stream is written.
uint64_t BitsAt(const std::string& bytes, size_t bit, unsigned count) {
    uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++bit)
        value = value << 1 | ((static_cast<unsigned char>(bytes[bit / 8]) >> (7 - bit % 8)) & 1u);
    return value;
}

class BitWriter {
public:
    void Put(uint64_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;)
            PutBit(static_cast<unsigned>(value >> i) & 1u);
    }
    void PutBits(const std::vector<bool>& bits) {
        for (const bool bit : bits)
            PutBit(bit);
    }
    size_t Bytes() const { return bytes_.size(); }
    std::string Take() { return std::move(bytes_); }

private:
    // A new zero byte is started every eighth bit, and set bits are ORed in from the top bit down.
    void PutBit(unsigned bit) {
        if (used_ % 8 == 0)
            bytes_.push_back('\0');
        if (bit)
            bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (used_ % 8)));
        ++used_;
    }
    std::string bytes_;
    size_t used_ = 0;
};

// One full block of zeros at block size 1 (100 k), as libbz2 writes it, and its CRC.
struct ZeroBlock {
    std::vector<bool> Bits;
    uint32_t Crc = 0;
    uint64_t Unpacked = 0;
};

std::string Stream(const ZeroBlock& block, size_t blocks, bool withEnd) {
    BitWriter out;
    out.Put(0x425A6831u, 32);  // "BZh1"
    uint32_t combined = 0;
    for (size_t i = 0; i < blocks; ++i) {
        out.PutBits(block.Bits);
        // The stream CRC rotates the running value left by one and XORs in each block's CRC; with
        // two blocks of CRC c it is rotl(c,1) ^ c.
        combined = ((combined << 1) | (combined >> 31)) ^ block.Crc;
    }
    if (withEnd) {
        out.Put(EndMagic, 48);
        out.Put(combined, 32);
    }
    return out.Take();
}

ZeroBlock MakeZeroBlock() {
    // Three full blocks and a short one: the full ones are bit for bit the same.
    const std::string archive = Bz2Compress(std::string(16u << 20, '\0'), 1);
    std::vector<size_t> starts;
    // Blocks are not byte aligned, so every bit offset is tried for the 48-bit block marker.
    for (size_t bit = HeaderBits; bit + 48 <= archive.size() * 8; ++bit)
        if (BitsAt(archive, bit, 48) == BlockMagic)
            starts.push_back(bit);
    // The first block must start right after the 32-bit header and the first two gaps must match,
    // or the copy below would not be one whole block.
    if (starts.size() < 3 || starts[0] != HeaderBits || starts[2] - starts[1] != starts[1] - starts[0])
        throw std::runtime_error("libbz2 did not write equal blocks of zeros");
    ZeroBlock block;
    for (size_t bit = starts[0]; bit < starts[1]; ++bit)
        block.Bits.push_back(BitsAt(archive, bit, 1) != 0);
    block.Crc = static_cast<uint32_t>(BitsAt(archive, starts[0] + 48, 32));
    // How much one block holds, from libbz2 itself.
    const std::string one = Stream(block, 1, true);
    // The output is prefilled with 0x01, so any byte libbz2 did not write as zero shows up in the
    // check below.
    std::string out(8u << 20, '\x01');
    unsigned int length = static_cast<unsigned int>(out.size());
    if (BZ2_bzBuffToBuffDecompress(&out[0], &length, const_cast<char*>(one.data()),
                                   static_cast<unsigned int>(one.size()), 0, 0) != BZ_OK ||
        out.find_first_not_of('\0', 0) < length)
        throw std::runtime_error("a block of zeros made by hand does not unpack");
    block.Unpacked = length;
    return block;
}

const ZeroBlock& TheZeroBlock() {
    static const ZeroBlock block = MakeZeroBlock();
    return block;
}

}  // namespace

Bz2Bomb ZeroBomb(size_t blocks) {
    const ZeroBlock& block = TheZeroBlock();
    return Bz2Bomb{Stream(block, blocks, true), block.Unpacked * blocks};
}

std::string EndlessZeros(size_t bytes) {
    const ZeroBlock& block = TheZeroBlock();
    // One more block than needed makes the stream reach bytes: with 1000-bit blocks and 300 bytes,
    // 2400/1000 + 1 = 3 blocks give 32 + 3000 bits, 379 bytes, then cut to 300.
    const size_t blocks = bytes * 8 / block.Bits.size() + 1;
    std::string stream = Stream(block, blocks, false);
    stream.resize(bytes);
    return stream;
}

}  // namespace testing_support
