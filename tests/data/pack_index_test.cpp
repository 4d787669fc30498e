/*
 * Tests the pack index format. An index written by WritePackIndex must read back field for field,
 * and only the chunkings in PublishedChunkings are accepted. Each damage to a written index is
 * refused with a PackIndexError that names the index's source and the check that failed. Damage is
 * done by overwriting little-endian fields at fixed offsets with Set and Record.
 */
#include "data/chunks/PackIndex.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

namespace {

using chunks::PackChunk;
using chunks::PackIndex;

// Cut with the earlier chunking (16/64/256 KiB), which launchers still take.
PackIndex ThreeChunks() {
    PackIndex index;
    index.Params = chunks::EarlierChunkParams;
    // The frames lie back to back in the pack: 0 + 30000 = 30000, 30000 + 500 = 30500 and 30500 +
    // 40 = 30540, the PackSize. The lengths 20000 + 70000 + 10 make the FileSize of 90010. Only
    // the last chunk, at 10 bytes, is below the 16384 minimum, and the reader takes that.
    index.Chunks = {
        {0, 30000, 20000, {1, 2, 3}},
        {30000, 500, 70000, {4}},
        {30500, 40, 10, {5, 6}},
    };
    index.FileSize = 90010;
    index.PackSize = 30540;
    return index;
}

// Writes the low count bytes of value at position at, least significant byte first.
void Set(std::string& bytes, size_t at, uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Byte offset of record i. The damage cases show a 44-byte header (43 bytes is "only 43 bytes")
// and 32 bytes per record (the good index is 140 bytes for 3 chunks).
size_t Record(int i) { return chunks::PackIndexHeaderSize + i * chunks::PackIndexRecordSize; }

TEST(PackIndex, WhatIsWrittenReadsBack) {
    const PackIndex index = ThreeChunks();
    const std::string bytes = chunks::WritePackIndex(index);
    EXPECT_EQ(chunks::PackIndexHeaderSize + 3 * chunks::PackIndexRecordSize, bytes.size());
    const PackIndex read = chunks::ReadPackIndex(bytes, "packs/x.idx");
    EXPECT_EQ(index.Params, read.Params);
    EXPECT_EQ(index.FileSize, read.FileSize);
    EXPECT_EQ(index.PackSize, read.PackSize);
    ASSERT_EQ(3u, read.Chunks.size());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(index.Chunks[i].PackOffset, read.Chunks[i].PackOffset);
        EXPECT_EQ(index.Chunks[i].PackLength, read.Chunks[i].PackLength);
        EXPECT_EQ(index.Chunks[i].Length, read.Chunks[i].Length);
        EXPECT_EQ(index.Chunks[i].Hash, read.Chunks[i].Hash);
    }
}

TEST(PackIndex, AnEmptyFileIsOneEmptyChunk) {
    PackIndex index;
    // An empty file is one chunk of length 0 in a 9-byte frame. The damage table refuses a
    // zero-length last chunk in a three-chunk index.
    index.Chunks = {{0, 9, 0, {}}};
    index.PackSize = 9;
    EXPECT_EQ(0u, chunks::ReadPackIndex(chunks::WritePackIndex(index), "e.idx").FileSize);
}

// A launcher takes every chunking a publisher writes or wrote, and no other: an index of any
// other is refused (and the file's archive comes instead).
TEST(PackIndex, OnlyThePublishersChunkingsAreTaken) {
    const struct {
        chunks::ChunkParams params;
        bool taken;
    } cases[] = {
        {{4096, 16384, 65536}, true},     // today's publisher
        {{16384, 65536, 262144}, true},   // the earlier one: old sites' packs still patch
        {{4096, 16384, 262144}, false},   // a mix of the two
        {{16384, 16384, 65536}, false},
        {{4096, 65536, 262144}, false},
        {{4095, 16384, 65536}, false},
        {{4096, 16384, 65537}, false},
        {{8192, 32768, 131072}, false},   // sizes between them
        {{1, 1, 1}, false},               // a record per byte
        {{64, 256, 1024}, false},
        {{4096, 16384, 16777216}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.params.MinSize) + "/" + std::to_string(c.params.AvgSize) + "/" +
                     std::to_string(c.params.MaxSize));
        PackIndex index;
        index.Params = c.params;
        // One chunk of a byte fits any of them.
        index.Chunks = {{0, 10, 1, {7}}};
        index.FileSize = 1;
        index.PackSize = 10;
        const std::string bytes = chunks::WritePackIndex(index);
        if (c.taken) {
            EXPECT_EQ(c.params, chunks::ReadPackIndex(bytes, "p.idx").Params);
            continue;
        }
        try {
            chunks::ReadPackIndex(bytes, "p.idx");
            ADD_FAILURE() << "taken";
        } catch (const chunks::PackIndexError& e) {
            // Every refusal of a chunking carries "packs are cut with", the phrase that lists the
            // accepted chunkings.
            EXPECT_NE(std::string(e.what()).find("packs are cut with"), std::string::npos) << e.what();
        }
    }
    // The table is what publishers write: today's chunking and the earlier one, in that order.
    ASSERT_EQ(2u, std::size(chunks::PublishedChunkings));
    EXPECT_EQ(chunks::DefaultChunkParams, chunks::PublishedChunkings[0]);
    EXPECT_EQ(chunks::EarlierChunkParams, chunks::PublishedChunkings[1]);
}

TEST(PackIndex, FaultsAreRefusedNamingTheIndex) {
    // Each case damages a copy of this 140-byte index. The header fields are the version at 8, the
    // minimum and maximum size at 12 and 20, the chunk count at 24, the file size at 28 and the
    // pack size at 36. In each record the pack offset is at 0, the pack length at 8 and the chunk
    // length at 12.
    const std::string good = chunks::WritePackIndex(ThreeChunks());
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* expected;
    } cases[] = {
        {"empty", [](std::string& b) { b.clear(); }, "only 0 bytes"},
        {"short header", [](std::string& b) { b.resize(43); }, "only 43 bytes"},
        {"cut inside a record", [](std::string& b) { b.pop_back(); }, "139 bytes for 3 chunks"},
        {"a byte too many", [](std::string& b) { b += 'x'; }, "141 bytes for 3 chunks"},
        {"other signature", [](std::string& b) { b[0] = 'X'; }, "not a pack index"},
        {"an error page", [](std::string& b) { b = "<html><body>Not found</body></html>" + std::string(20, ' '); },
         "not a pack index"},
        {"newer version", [](std::string& b) { Set(b, 8, 2, 4); }, "format version 2, not 1"},
        {"version zero", [](std::string& b) { Set(b, 8, 0, 4); }, "format version 0, not 1"},
        {"minimum zero", [](std::string& b) { Set(b, 12, 0, 4); }, "chunk sizes 0/65536/262144"},
        {"minimum above the average", [](std::string& b) { Set(b, 12, 70000, 4); }, "chunk sizes 70000/65536"},
        {"maximum past the limit", [](std::string& b) { Set(b, 20, 0xffffffff, 4); }, "<= 16777216"},
        {"no chunks", [](std::string& b) { b.resize(44); Set(b, 24, 0, 4); }, "no chunks"},
        {"a chunking the publisher never writes", [](std::string& b) { Set(b, 12, 8192, 4); },
         "chunk sizes 8192/65536/262144, not the 4096/16384/65536 or 16384/65536/262144 packs are cut with"},
        {"more chunks than the file can hold",
         [](std::string& b) {
             // Four empty records make room for seven, so the size check passes, and only the
             // count of 7 against the file's 90010 bytes refuses it.
             b.append(4 * chunks::PackIndexRecordSize, '\0');
             Set(b, 24, 7, 4);
         },
         "7 chunks for a file of 90010 bytes"},
        {"count that overflows 32-bit sizes", [](std::string& b) { Set(b, 24, 0xffffffff, 4); },
         "140 bytes for 4294967295 chunks"},
        {"a gap before a frame", [](std::string& b) { Set(b, Record(1), 30001, 8); },
         "chunk 1: offset 30001 in the pack, not 30000"},
        {"offset past 2^63", [](std::string& b) { Set(b, Record(0), 0x8000000000000000ull, 8); },
         "chunk 0: offset 9223372036854775808"},
        {"an empty frame", [](std::string& b) { Set(b, Record(1) + 8, 0, 4); }, "chunk 1: length 0 in the pack"},
        {"a frame larger than any chunk's", [](std::string& b) { Set(b, Record(0) + 8, 0xffffffff, 4); },
         "chunk 0: length 4294967295 in the pack"},
        {"a frame past the pack", [](std::string& b) { Set(b, 36, 30539, 8); },
         "chunk 2: ends past the pack's 30539 bytes"},
        {"a pack longer than its frames", [](std::string& b) { Set(b, 36, 30541, 8); },
         "chunks take 30540 bytes of a pack of 30541"},
        {"a chunk below the minimum", [](std::string& b) { Set(b, Record(0) + 12, 100, 4); },
         "chunk 0: length 100 outside 16384-262144"},
        {"a chunk above the maximum", [](std::string& b) { Set(b, Record(1) + 12, 262145, 4); },
         "chunk 1: length 262145 outside 16384-262144"},
        {"an empty last chunk", [](std::string& b) { Set(b, Record(2) + 12, 0, 4); },
         "chunk 2: length 0 outside 1-262144"},
        {"file length not the chunks' sum", [](std::string& b) { Set(b, 28, 90011, 8); },
         "chunks make 90010 bytes of a file of 90011"},
        {"file length that overflows", [](std::string& b) { Set(b, 28, ~uint64_t{0}, 8); },
         "of a file of 18446744073709551615"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A count of 4294967295 has to surface as a size mismatch against the 140 bytes present. A
        // pack size of 30539 is one byte short of where the last frame ends, at 30540.
        std::string bytes = good;
        c.damage(bytes);
        try {
            // A URL as the source name; every message must contain it as well as the expected
            // fragment.
            chunks::ReadPackIndex(bytes, "http://127.0.0.1/packs/0123.idx");
            ADD_FAILURE() << "taken";
        } catch (const chunks::PackIndexError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("http://127.0.0.1/packs/0123.idx"), std::string::npos) << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        }
    }
}

}  // namespace
