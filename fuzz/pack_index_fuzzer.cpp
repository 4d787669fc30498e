// The pack index reader: any input is refused with PackIndexError or read into an index that
// keeps every promise the fetch relies on, and writing that index gives the input back.
#include <cstdint>
#include <string>

#include "data/chunks/PackIndex.h"
#include "fuzz/FuzzSupport.h"

using fuzz_support::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The chunking the input names is the one expected: the reader's other checks get the
    // whole input space, not only the publisher's parameters.
    chunks::ChunkParams params = chunks::DefaultChunkParams;
    if (size >= 24) {
        uint32_t fields[3];
        for (int f = 0; f < 3; ++f)
            fields[f] = static_cast<uint32_t>(data[12 + 4 * f]) | static_cast<uint32_t>(data[13 + 4 * f]) << 8 |
                        static_cast<uint32_t>(data[14 + 4 * f]) << 16 | static_cast<uint32_t>(data[15 + 4 * f]) << 24;
        params = {fields[0], fields[1], fields[2]};
    }
    chunks::PackIndex index;
    try {
        index = chunks::ReadPackIndex(bytes, "fuzz.idx", params);
    } catch (const chunks::PackIndexError& error) {
        Require(std::string(error.what()).find("fuzz.idx") != std::string::npos, "the error does not name the index");
        return 0;
    }
    Require(!index.Chunks.empty(), "an index without chunks");
    uint64_t packEnd = 0, fileEnd = 0;
    for (size_t i = 0; i < index.Chunks.size(); ++i) {
        const auto& chunk = index.Chunks[i];
        Require(chunk.PackOffset == packEnd, "a frame not where the last one ended");
        Require(chunk.PackLength > 0 && chunk.PackLength <= chunks::MaxFrameSize(index.Params.MaxSize),
                "a frame length out of bounds");
        Require(chunk.Length <= index.Params.MaxSize, "a chunk above the maximum");
        Require(i + 1 == index.Chunks.size() || chunk.Length >= index.Params.MinSize, "a chunk below the minimum");
        packEnd += chunk.PackLength;
        fileEnd += chunk.Length;
    }
    Require(packEnd == index.PackSize && fileEnd == index.FileSize, "sums that do not match");
    Require(chunks::WritePackIndex(index) == bytes, "the index does not write back as read");
    return 0;
}
