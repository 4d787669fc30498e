// The decompressing stream over libbz2.
#include "tests/support/BZip2.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/File.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/TempDir.h"

using testing_support::Bz2Compress;
using testing_support::TempDir;

namespace {

// Text with some repetition and every byte value, about 300 KiB: several input buffers.
std::string SampleData() {
    // Fixed seed, so every run compresses the same 300 KiB.
    std::string data;
    uint32_t x = 12345;
    for (int i = 0; i < 300 * 1024; ++i) {
        // Even positions take the top byte of a linear congruential step, which hardly compresses.
        // Odd positions cycle through the letters of "update ", which repeat.
        x = x * 1103515245 + 12345;
        data += (i % 2 == 0) ? static_cast<char>(x >> 24) : "update "[i % 7];
    }
    return data;
}

// Treats a read shorter than piece as the end. This relies on Read filling the buffer completely
// until the output runs out, and it also returns on a zero-byte read.
std::string ReadAll(TBZDecompressionStream& stream, size_t piece) {
    std::string out;
    std::string buffer(piece, '\0');
    for (;;) {
        const size_t got = stream.Read(&buffer[0], piece);
        out.append(buffer, 0, got);
        if (got < piece)
            return out;
    }
}

}  // namespace

TEST(TBZDecompressionStream, GivesBackTheCompressedBytesInAnyPieceSize) {
    TempDir dir;
    const std::string data = SampleData();
    dir.Write("a.bz2", Bz2Compress(data));
    // 64 KiB; 1000, which does not divide the output size; and 1 MiB, which is larger than the
    // whole output, so a single read comes back short.
    for (size_t piece : {size_t{1} << 16, size_t{1000}, size_t{1} << 20}) {
        platform::File archive(dir / "a.bz2", platform::File::Mode::ReadDenyWrite);
        TBZDecompressionStream stream(archive);
        EXPECT_EQ(ReadAll(stream, piece), data) << "piece " << piece;
        EXPECT_TRUE(stream.StreamEnded());
        // Once StreamEnded is true, further reads give zero bytes rather than throwing.
        EXPECT_EQ(stream.Read(&std::string(10, '\0')[0], 10), 0u);
    }
}

TEST(TBZDecompressionStream, ProgressFiresAfterEveryCallWithTheArchivePosition) {
    TempDir dir;
    const std::string archiveBytes = Bz2Compress(SampleData());
    // Without an archive larger than one 64 KiB input buffer, there would be only one progress
    // call, and the first-position check below would not hold.
    ASSERT_GT(archiveBytes.size(), 65536u) << "the sample must span several input buffers";
    dir.Write("a.bz2", archiveBytes);
    platform::File archive(dir / "a.bz2", platform::File::Mode::ReadDenyWrite);
    TBZDecompressionStream stream(archive);
    std::vector<uint64_t> positions;
    // Reads the file's own position, so each value shows how much of the archive the stream has
    // pulled in so far.
    stream.OnProgress = [&] { positions.push_back(archive.Position()); };
    ReadAll(stream, 65536);
    ASSERT_GE(positions.size(), 2u);
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_LE(positions[i - 1], positions[i]);
    EXPECT_EQ(positions.front(), 65536u);  // the first input buffer is full
    // The last report comes after the whole archive has been read.
    EXPECT_EQ(positions.back(), archiveBytes.size());
}

TEST(TBZDecompressionStream, RefusesWriting) {
    TempDir dir;
    dir.Write("a.bz2", Bz2Compress("abc"));
    platform::File archive(dir / "a.bz2", platform::File::Mode::ReadDenyWrite);
    TBZDecompressionStream stream(archive);
    EXPECT_THROW(stream.Write("x", 1), BZip2Error);
}

TEST(TBZDecompressionStream, ErrorsCarryTheCodeAndNameTheArchive) {
    const std::string good = Bz2Compress("The quick brown fox jumps over the lazy dog");
    std::string damaged = good;
    // XOR with 0x55 flips four bits of one byte in the middle of the compressed data.
    damaged[damaged.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        std::string bytes;
        int code;
        std::string message;  // before ": <path>"
        std::string reason;
    };
    // Data after a complete stream, whether garbage or a second bzip2 stream, is reported as a
    // sequence error with its own message, rather than being decompressed.
    const Case cases[] = {
        {"error page", "<html><body>404 Not Found</body></html>", BZ_DATA_ERROR_MAGIC, "Cannot decompress",
         "not a bzip2 archive, libbz2 code -5"},
        {"damaged", damaged, BZ_DATA_ERROR, "Cannot decompress", "damaged data, libbz2 code -4"},
        {"trailing data", good + "garbage", BZ_SEQUENCE_ERROR, "Data after the end of the compressed stream",
         "call out of sequence, libbz2 code -1"},
        {"a second stream", good + good, BZ_SEQUENCE_ERROR, "Data after the end of the compressed stream",
         "call out of sequence, libbz2 code -1"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("x.bz2", c.bytes);
        platform::File archive(dir / "x.bz2", platform::File::Mode::ReadDenyWrite);
        TBZDecompressionStream stream(archive);
        try {
            ReadAll(stream, 65536);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const BZip2Error& e) {
            EXPECT_EQ(e.Code, c.code) << c.name;
            // The message is "<message>: <path> (<reason>)", where the reason names the libbz2
            // code both in words and as a number.
            EXPECT_EQ(std::string(e.what()), c.message + ": " + (dir / "x.bz2") + " (" + c.reason + ")") << c.name;
        }
    }
}

TEST(TBZDecompressionStream, AnArchiveCutShortEndsWithoutTheStreamEnd) {
    TempDir dir;
    const std::string data = SampleData();
    const std::string archiveBytes = Bz2Compress(data);
    // The last 100 bytes are cut off. Reading ends without an exception, so only StreamEnded and
    // the shorter output show that the archive was incomplete.
    dir.Write("a.bz2", archiveBytes.substr(0, archiveBytes.size() - 100));
    platform::File archive(dir / "a.bz2", platform::File::Mode::ReadDenyWrite);
    TBZDecompressionStream stream(archive);
    const std::string out = ReadAll(stream, 65536);
    EXPECT_FALSE(stream.StreamEnded());
    EXPECT_LT(out.size(), data.size());
}
