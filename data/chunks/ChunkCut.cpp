/*
 * Finds the next content-defined cut by rolling a gear hash from the minimum size on and cutting
 * where its top bits are all zero, with a stricter mask before the average size than after it.
 */
#include "data/chunks/ChunkCut.h"

#include "data/chunks/GearTable.h"

namespace chunks {

size_t FindCut(const uint8_t* data, size_t size, const ChunkParams& params) {
    if (size <= params.MinSize)
        return size;
    const size_t end = size < params.MaxSize ? size : params.MaxSize;
    const size_t normal = end < params.AvgSize ? end : params.AvgSize;
    // With the default 16 KiB average, Log2 gives 14: the strict mask tests 16 top bits and the
    // loose one 12.
    const uint64_t strict = StrictMask(params);
    const uint64_t loose = LooseMask(params);
    uint64_t hash = 0;
    size_t i = params.MinSize;
    for (; i < normal; ++i) {
        hash = (hash << 1) + GearTable[data[i]];
        if ((hash & strict) == 0)
            return i + 1;
    }
    for (; i < end; ++i) {
        hash = (hash << 1) + GearTable[data[i]];
        if ((hash & loose) == 0)
            return i + 1;
    }
    return end;
}

}  // namespace chunks
