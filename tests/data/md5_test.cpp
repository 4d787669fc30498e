/*
 * Tests the MD5 functions and FileDigest, which digests a whole file through memory-mapped views.
 * Message tests run DigestInit, DigestUpdate and DigestFinal on one context and format the result
 * with DigestToHex. File tests compare against digests from md5sum or from a plain stream read, so
 * a view that drops or repeats bytes shows as a mismatch. Missing files and folders are expected
 * to give the digest of no bytes rather than an error, and the view-size tests pin how views are
 * sized when several threads digest at once.
 */
#include "data/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/File.h"
#include "platform/FileMapping.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::TempDir;

const char* const EmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

// Digests a whole message with a single update; the piece-wise and file tests compare against it.
std::string HexOf(const std::string& message) {
    TDigestContext context;
    DigestInit(context);
    DigestUpdate(context, message.data(), message.size());
    return DigestToHex(DigestFinal(context));
}

// The same bytes a small C program fed to md5sum for the expected digests below.
std::string PseudoRandomBytes(size_t count) { return testing_support::NoiseBytes(count, 1); }

// The digest of a file read through a plain stream in odd-sized pieces.
std::string StreamedDigest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    TDigestContext context;
    DigestInit(context);
    // A piece of 1000003 bytes is no multiple of the 64-byte block, so most pieces leave a partial
    // block in the context for the next update.
    std::string piece(1000003, '\0');
    // The read of the last, short piece fails, but gcount still holds its length, so the tail is
    // fed anyway; the read after that yields a gcount of 0 and ends the loop.
    while (in.read(&piece[0], static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        DigestUpdate(context, piece.data(), static_cast<size_t>(in.gcount()));
    return DigestToHex(DigestFinal(context));
}

struct MessageCase {
    const char* message;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const MessageCase RfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, RfcSuiteInOneUpdate) {
    for (const MessageCase& c : RfcSuite)
        EXPECT_EQ(HexOf(c.message), c.digest) << '"' << c.message << '"';
}

TEST(Md5, RfcSuiteFedInPiecesOfEverySize) {
    for (const MessageCase& c : RfcSuite) {
        const std::string message = c.message;
        // Piece sizes run from 1 to the whole message; for the empty message this loop never runs,
        // so only RfcSuiteInOneUpdate covers it.
        for (size_t piece = 1; piece <= message.size(); ++piece) {
            TDigestContext context;
            DigestInit(context);
            for (size_t at = 0; at < message.size(); at += piece)
                DigestUpdate(context, message.data() + at, std::min(piece, message.size() - at));
            EXPECT_EQ(DigestToHex(DigestFinal(context)), c.digest) << '"' << message << "\" in pieces of " << piece;
        }
    }
}

// Lengths around the padding boundaries: 55 bytes still fit one block, 56 need a second.
TEST(Md5, PaddingBoundaries) {
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    // 55 bytes plus the 0x80 marker and the 8-byte length make exactly 64, and one more byte
    // pushes the length into a second block; 63, 64 and 65 cross the message's own block boundary.
    for (const auto& c : cases)
        EXPECT_EQ(HexOf(std::string(c.length, 'a')), c.digest) << c.length << " times 'a'";
}

TEST(Md5, MillionAs) {
    EXPECT_EQ(HexOf(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, FinalWipesTheContext) {
    TDigestContext context;
    DigestInit(context);
    DigestUpdate(context, "secret text", 11);
    DigestFinal(context);
    // Every byte of the context object must be zero after DigestFinal, so no trace of the hashed
    // text stays in it; the returned digest is not needed here.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&context);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof context, [](unsigned char b) { return b == 0; }));
}

TEST(Md5, HexIsLowercaseHighDigitFirst) {
    TDigest digest;
    for (size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<uint8_t>(i * 17);  // 00 11 22 ... ff
    EXPECT_EQ(DigestToHex(digest), "00112233445566778899aabbccddeeff");
    digest.fill(0xAB);
    EXPECT_EQ(DigestToHex(digest), "abababababababababababababababab");
}

TEST(FileDigest, SmallFile) {
    TempDir dir;
    dir.Write("system/l2.ini", "message digest");
    EXPECT_EQ(DigestToHex(FileDigest(dir / "system/l2.ini")), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(FileDigest, MissingAndEmptyFilesGiveTheDigestOfNothing) {
    TempDir dir;
    dir.Write("empty.dat", "");
    EXPECT_EQ(DigestToHex(FileDigest(dir / "empty.dat")), EmptyDigest);
    EXPECT_EQ(DigestToHex(FileDigest(dir / "missing.dat")), EmptyDigest);
    EXPECT_EQ(DigestToHex(FileDigest(dir / "no folder/missing.dat")), EmptyDigest);
}

TEST(FileDigest, FolderGivesTheDigestOfNothing) {
    TempDir dir;
    dir.Write("system/l2.ini", "x");
    // A folder path counts like a missing file: it yields EmptyDigest instead of an error.
    EXPECT_EQ(DigestToHex(FileDigest(dir / "system")), EmptyDigest);
}

// Files larger than one mapped view, one ending exactly on a view boundary and one ending in
// a short third view whose length is no multiple of the block size.
TEST(FileDigest, FilesSpanningSeveralViews) {
    const struct {
        size_t size;
        const char* digest;  // from md5sum
    } cases[] = {
        {FileDigestViewSize, "13e859d80499add2fdb7964bdf7206e5"},
        {2 * FileDigestViewSize + 12345, "cec5d9daeebb7da88c6f59548444e377"},
    };
    // Together with the second case this pins FileDigestViewSize to 32 MiB: (67121209 - 12345) / 2
    // = 33554432. If the constant changes, the md5sum digests above no longer match the files
    // written.
    static_assert(2 * FileDigestViewSize + 12345 == 67121209, "the expected digests are of these sizes");
    for (const auto& c : cases) {
        TempDir dir;
        testing_support::WriteFileBytes(dir / "big.dat", PseudoRandomBytes(c.size));
        const std::string digest = DigestToHex(FileDigest(dir / "big.dat"));
        // The streamed digest reads the same file without mapping, so a mismatch here points at
        // the view handling rather than at the expected string.
        EXPECT_EQ(digest, StreamedDigest(dir / "big.dat")) << c.size << " bytes";
        EXPECT_EQ(digest, c.digest) << c.size << " bytes";
    }
}

// Threads fingerprinting at once share one budget of mapped views, on any number of cores.
TEST(FileDigest, ViewsOfThreadsAtOnceStayWithinTheBudget) {
    constexpr size_t MiB = 1024 * 1024, KiB = 1024;
    const struct {
        unsigned threads;
        size_t view;
    } cases[] = {
        {0, 32 * MiB}, {1, 32 * MiB}, {2, 32 * MiB}, {3, 341 * 64 * KiB}, {4, 16 * MiB},
        {8, 8 * MiB},  {16, 4 * MiB}, {1024, 64 * KiB}, {5000, 64 * KiB},
    };
    // The expected sizes keep threads times view at 64 MiB from 2 to 1024 threads, with 0 treated
    // like 1. Three threads get 341 steps of 64 KiB, a third of 64 MiB rounded down to that step,
    // and from 1024 threads on every view stays at 64 KiB.
    for (const auto& c : cases)
        EXPECT_EQ(DigestViewSizeFor(c.threads), c.view) << c.threads << " threads";
    for (unsigned threads = 1; threads <= 1024; ++threads) {
        const size_t view = DigestViewSizeFor(threads);
        EXPECT_LE(threads * view, FileDigestViewBudget) << threads << " threads";
        // Each view is a whole number of mapping alignment units, so every view starts at an
        // offset the mapping accepts.
        EXPECT_EQ(view % platform::FileMapping::ViewAlignment, 0u) << threads << " threads";
    }
}

// With small views a file spans many of them, the last one short; the digest is the same.
TEST(FileDigest, TheViewSizeDoesNotChangeTheDigest) {
    TempDir dir;
    // 5 x 64 KiB + 777 bytes gives, with 64 KiB views, five full views and a last one of 777
    // bytes; with 128 KiB or 256 KiB views the last one holds 66313 bytes.
    const std::string bytes = PseudoRandomBytes(5 * 64 * 1024 + 777);
    testing_support::WriteFileBytes(dir / "file.dat", bytes);
    for (size_t view : {size_t{64 * 1024}, size_t{128 * 1024}, size_t{4 * 64 * 1024}, FileDigestViewSize}) {
        const std::optional<TDigest> digest = RegularFileDigest(dir / "file.dat", view);
        ASSERT_TRUE(digest) << view;
        EXPECT_EQ(DigestToHex(*digest), HexOf(bytes)) << view;
    }
    // A view size of 1000 makes RegularFileDigest throw std::invalid_argument instead of returning
    // an empty optional.
    EXPECT_THROW(RegularFileDigest(dir / "file.dat", 1000), std::invalid_argument);
}

// A game still writing its log must not hide the log from the check.
TEST(FileDigest, FileHeldOpenForWriting) {
    TempDir dir;
    dir.Write("system/writing.log", "");
    {
        // The writer keeps its handle open for this whole scope, so FileDigest must open a file
        // that another handle holds for writing and still read the three bytes.
        platform::File writer(dir / "system/writing.log", platform::File::Mode::CreateTruncate);
        writer.Write("abc", 3);
        EXPECT_EQ(DigestToHex(FileDigest(dir / "system/writing.log")), "900150983cd24fb0d6963f7d28e17f72");
    }
    {
        std::ofstream writer(dir / "stream.log", std::ios::binary);
        // The flush moves the bytes into the file while the stream stays open; without it the text
        // could still sit in the stream's buffer.
        writer << "message digest" << std::flush;
        EXPECT_EQ(DigestToHex(FileDigest(dir / "stream.log")), "f96b697d7cb7938d525a2f31aaf161d0");
    }
}

}  // namespace
