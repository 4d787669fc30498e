/*
 * Packs contents into per-chunk frames cut by params and returns the serialized index of that
 * packing together with the frames.
 */
#include "tests/support/PackBytes.h"

#include "data/chunks/PackFrames.h"
#include "data/chunks/PackIndex.h"

namespace testing_support {

PackBytes MakePack(const std::string& contents, const chunks::ChunkParams& params) {
    const chunks::PackedContents packed = chunks::PackContents(contents, 3, params);
    return {chunks::WritePackIndex(packed.Index), packed.Frames};
}

}  // namespace testing_support
