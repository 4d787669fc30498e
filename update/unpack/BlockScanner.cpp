#include "update/unpack/BlockScanner.h"

#include <array>

namespace {

// For a magic starting s bits into byte q, the two whole bytes q+1 and q+2 hold its bits
// [8-s, 24-s). Keyed by those 16 bits, which (magic, s) pairs could start at q: bit s for the
// block magic, bit 8+s for the end-of-stream magic. Almost every key is 0, so the scan
// touches one table entry per byte.
struct Filter {
    std::array<uint16_t, 65536> shifts{};
    Filter() {
        for (unsigned s = 0; s < 8; ++s) {
            shifts[(BlockMagic >> (24 + s)) & 0xFFFF] |= static_cast<uint16_t>(1u << s);
            shifts[(EndOfStreamMagic >> (24 + s)) & 0xFFFF] |= static_cast<uint16_t>(1u << (8 + s));
        }
    }
};

const Filter& TheFilter() {
    static const Filter filter;
    return filter;
}

// Bytes [i, i+8) as a big-endian number, zeros past the end.
uint64_t Load(const uint8_t* bytes, size_t size, size_t i) {
    uint64_t v = 0;
    for (size_t k = 0; k < 8; ++k)
        v = (v << 8) | (i + k < size ? bytes[i + k] : 0);
    return v;
}

}  // namespace

BlockScanner::BlockScanner(uint64_t firstBit) : first_(firstBit), next_(firstBit / 8) {}

void BlockScanner::Scan(const uint8_t* bytes, uint64_t base, size_t size, bool final, std::vector<BlockMark>& marks) {
    const Filter& filter = TheFilter();
    const uint64_t end = base + size;
    const uint64_t stop = final ? end : (end >= 7 ? end - 7 : 0);
    constexpr uint64_t Mask48 = (uint64_t{1} << 48) - 1;
    for (uint64_t q = next_; q < stop; ++q) {
        const size_t i = static_cast<size_t>(q - base);
        const unsigned key = (i + 2 < size) ? (unsigned{bytes[i + 1]} << 8 | bytes[i + 2]) : 0;
        const unsigned candidates = filter.shifts[key];
        if (candidates == 0)
            continue;
        const uint64_t v = Load(bytes, size, i);
        for (unsigned s = 0; s < 8; ++s) {
            const uint64_t bit = q * 8 + s;
            if (bit < first_ || bit + 48 > end * 8)
                continue;
            const uint64_t bits = (v >> (16 - s)) & Mask48;
            if ((candidates >> s) & 1 && bits == BlockMagic)
                marks.push_back({bit, false});
            else if ((candidates >> (8 + s)) & 1 && bits == EndOfStreamMagic)
                marks.push_back({bit, true});
        }
    }
    if (stop > next_)
        next_ = stop;
}
