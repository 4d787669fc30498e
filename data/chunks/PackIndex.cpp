/*
 * Writes and reads the pack index: a header of 44 bytes (signature, version, the three chunk
 * sizes, chunk count, file and pack lengths) followed by one 32-byte record per chunk (offset in
 * the pack, frame length, chunk length, hash). ReadIndex refuses whatever breaks that layout:
 * unaccepted chunk sizes, a count the file could not hold, frames that leave gaps or overlap, or
 * lengths that do not add up to the header's totals. Both public readers go through it and differ
 * only in the chunkings they accept.
 */
#include "data/chunks/PackIndex.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "data/chunks/LittleEndian.h"

namespace chunks {

namespace {

const char Magic[8] = {'T', 'V', 'P', 'A', 'C', 'K', 'I', 'X'};

}  // namespace

std::string WritePackIndex(const PackIndex& index) {
    std::string out(Magic, sizeof Magic);
    PutLittleEndian(out, PackIndexVersion, 4);
    PutLittleEndian(out, index.Params.MinSize, 4);
    PutLittleEndian(out, index.Params.AvgSize, 4);
    PutLittleEndian(out, index.Params.MaxSize, 4);
    PutLittleEndian(out, index.Chunks.size(), 4);
    PutLittleEndian(out, index.FileSize, 8);
    PutLittleEndian(out, index.PackSize, 8);
    for (const auto& chunk : index.Chunks) {
        PutLittleEndian(out, chunk.PackOffset, 8);
        PutLittleEndian(out, chunk.PackLength, 4);
        PutLittleEndian(out, chunk.Length, 4);
        // The hash's 16 bytes complete the 32-byte record.
        out.append(reinterpret_cast<const char*>(chunk.Hash.data()), chunk.Hash.size());
    }
    return out;
}

namespace {

std::string SizesText(const ChunkParams& p) {
    return std::to_string(p.MinSize) + "/" + std::to_string(p.AvgSize) + "/" + std::to_string(p.MaxSize);
}

PackIndex ReadIndex(std::string_view bytes, const std::string& name, const ChunkParams* accepted, size_t acceptedCount) {
    // Builds the exception rather than throwing it, so each check reads as throw fail(...).
    auto fail = [&](const std::string& what) { return PackIndexError("bad pack index " + name + ": " + what); };
    if (bytes.size() < PackIndexHeaderSize)
        throw fail("only " + std::to_string(bytes.size()) + " bytes");
    if (std::memcmp(bytes.data(), Magic, sizeof Magic) != 0)
        throw fail("not a pack index");
    const uint64_t version = GetLittleEndian(bytes, 8, 4);
    if (version != PackIndexVersion)
        throw fail("format version " + std::to_string(version) + ", not " + std::to_string(PackIndexVersion));

    PackIndex index;
    index.Params = {static_cast<uint32_t>(GetLittleEndian(bytes, 12, 4)),
                    static_cast<uint32_t>(GetLittleEndian(bytes, 16, 4)),
                    static_cast<uint32_t>(GetLittleEndian(bytes, 20, 4))};
    const auto& p = index.Params;
    // A zero minimum is refused here, which also keeps the count check below from dividing by
    // zero.
    if (p.MinSize == 0 || p.MinSize > p.AvgSize || p.AvgSize > p.MaxSize || p.MaxSize > ChunkSizeLimit)
        throw fail("chunk sizes " + SizesText(p) + " are not minimum <= average <= maximum <= " +
                   std::to_string(ChunkSizeLimit));
    if (std::find(accepted, accepted + acceptedCount, p) == accepted + acceptedCount) {
        std::string known;
        for (size_t i = 0; i < acceptedCount; ++i)
            known += (i == 0 ? "" : i + 1 == acceptedCount ? " or " : ", ") + SizesText(accepted[i]);
        throw fail("chunk sizes " + SizesText(p) + ", not the " + known + " packs are cut with");
    }
    const uint64_t count = GetLittleEndian(bytes, 24, 4);
    index.FileSize = GetLittleEndian(bytes, 28, 8);
    index.PackSize = GetLittleEndian(bytes, 36, 8);
    if (count == 0)
        throw fail("no chunks");
    // count < 2^32 and records of 32 bytes: no overflow in 64 bits.
    if (bytes.size() != PackIndexHeaderSize + count * PackIndexRecordSize)
        throw fail(std::to_string(bytes.size()) + " bytes for " + std::to_string(count) + " chunks");
    // Every chunk but the last holds at least the minimum: more chunks than that is a lie,
    // before room is made for them.
    if (count - 1 > index.FileSize / p.MinSize)
        throw fail(std::to_string(count) + " chunks for a file of " + std::to_string(index.FileSize) + " bytes");

    index.Chunks.reserve(static_cast<size_t>(count));
    uint64_t packEnd = 0, fileEnd = 0;
    const uint64_t maxFrame = MaxFrameSize(p.MaxSize);
    for (uint64_t i = 0; i < count; ++i) {
        const size_t at = PackIndexHeaderSize + static_cast<size_t>(i) * PackIndexRecordSize;
        PackChunk chunk;
        chunk.PackOffset = GetLittleEndian(bytes, at, 8);
        chunk.PackLength = static_cast<uint32_t>(GetLittleEndian(bytes, at + 8, 4));
        chunk.Length = static_cast<uint32_t>(GetLittleEndian(bytes, at + 12, 4));
        std::memcpy(chunk.Hash.data(), bytes.data() + at + 16, chunk.Hash.size());
        const std::string which = "chunk " + std::to_string(i) + ": ";
        // Frames follow one another from offset 0 without gaps, so each must start where the
        // previous one ended.
        if (chunk.PackOffset != packEnd)
            throw fail(which + "offset " + std::to_string(chunk.PackOffset) + " in the pack, not " + std::to_string(packEnd));
        // A frame is never empty and never longer than MaxFrameSize allows for the largest chunk.
        if (chunk.PackLength == 0 || chunk.PackLength > maxFrame)
            throw fail(which + "length " + std::to_string(chunk.PackLength) + " in the pack");
        // Every length is below 2^32 and there are fewer than 2^32 of them: the sums stay below 2^64.
        if (packEnd + chunk.PackLength > index.PackSize)
            throw fail(which + "ends past the pack's " + std::to_string(index.PackSize) + " bytes");
        const bool last = i + 1 == count;
        // Every chunk but the last holds at least the minimum; the last holds at least one byte,
        // unless it is the only one, which may be empty as the single frame of an empty file.
        const uint32_t least = last ? (count == 1 ? 0 : 1) : p.MinSize;
        if (chunk.Length < least || chunk.Length > p.MaxSize)
            throw fail(which + "length " + std::to_string(chunk.Length) + " outside " + std::to_string(least) + "-" +
                       std::to_string(p.MaxSize));
        packEnd += chunk.PackLength;
        fileEnd += chunk.Length;
        index.Chunks.push_back(chunk);
    }
    // Checked after the loop: the frames must fill the pack exactly and the chunks the file, so no
    // bytes lie beyond the last record's reach.
    if (packEnd != index.PackSize)
        throw fail("chunks take " + std::to_string(packEnd) + " bytes of a pack of " + std::to_string(index.PackSize));
    if (fileEnd != index.FileSize)
        throw fail("chunks make " + std::to_string(fileEnd) + " bytes of a file of " + std::to_string(index.FileSize));
    return index;
}

}  // namespace

PackIndex ReadPackIndex(std::string_view bytes, const std::string& name) {
    // Any chunking publishers have written is accepted.
    return ReadIndex(bytes, name, std::begin(PublishedChunkings), std::size(PublishedChunkings));
}

PackIndex ReadPackIndex(std::string_view bytes, const std::string& name, const ChunkParams& params) {
    // Only params itself is accepted.
    return ReadIndex(bytes, name, &params, 1);
}

}  // namespace chunks
