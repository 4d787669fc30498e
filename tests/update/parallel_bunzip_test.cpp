// One bzip2 stream unpacked block by block on several threads: the same bytes as libbz2 gives,
// and the same refusals.
#include "update/unpack/ParallelBunzip.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/CoreCount.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/BZip2.h"
#include "update/unpack/BlockScanner.h"
#include "update/unpack/DecodeThreads.h"

using testing_support::Bz2Compress;

namespace {

// Every decoder in these tests is given this name, and the refusal test checks that each error
// message contains it.
constexpr char ArchiveName[] = "game.dat.bz2";

// Bytes libbz2 takes into the first block of an archive made in one go: the block size less its
// margin, when no two bytes in a row are equal (runs change what a block holds).
size_t BlockBytes(int level) { return static_cast<size_t>(level) * 100000 - 18; }

// Half random bytes, half text, never two equal bytes in a row, drawn from alphabet when given.
std::string Data(size_t size, uint32_t seed = 1, const std::string& alphabet = "") {
    std::string data;
    data.reserve(size);
    // A fixed seed gives the same bytes on every run, so an archive and its expected output can be
    // rebuilt from (size, seed, alphabet) alone.
    uint32_t x = seed;
    while (data.size() < size) {
        // One linear congruential step; the high bits of x pick the byte. Without an alphabet, an
        // odd bit 8 takes the top byte raw, and otherwise bits 16 to 19 index the 16 characters of
        // the text.
        x = x * 1103515245 + 12345;
        char c = alphabet.empty() ? ((x >> 8) % 2 ? static_cast<char>(x >> 24) : "launcher update "[(x >> 16) % 16])
                                  : alphabet[(x >> 16) % alphabet.size()];
        const size_t n = data.size();
        // A byte equal to the one before is dropped and the next x is drawn instead, so the output
        // has no runs and BlockBytes stays exact for it.
        if (n >= 1 && data[n - 1] == c)
            continue;
        data += c;
    }
    return data;
}

// What one Unpack call leaves: the bytes the sink got before any error, plus the error's code and
// text. Both stay empty or zero on success.
struct Outcome {
    std::string output;
    int code = 0;  // BZip2Error's code, 0 when none
    std::string message;
};

// threads 0: every block on the feeding thread.
Outcome Unpack(const std::string& archive, unsigned threads, size_t piece,
               ParallelBunzip::Limits limits = ParallelBunzip::Limits{}) {
    Outcome out;
    // A null pool is what makes the decoder run every block on the feeding thread.
    std::unique_ptr<DecodeThreads> pool;
    if (threads > 0)
        pool = std::make_unique<DecodeThreads>(threads);
    // The sink appends each decoded piece in the order the decoder hands them over, so out.output
    // can be compared whole with the source data.
    ParallelBunzip decoder(ArchiveName, [&](const char* data, size_t size) { out.output.append(data, size); },
                           pool.get(), limits);
    try {
        // The archive is fed in fixed pieces, with the last one shorter: 10000 bytes in pieces of
        // 4093 go as 4093, 4093 and 1814.
        for (size_t at = 0; at < archive.size(); at += piece)
            decoder.Feed(archive.data() + at, std::min(piece, archive.size() - at));
        // Finish comes after the last Feed. Truncation cases expect their error from here or from
        // a Feed, with the same code either way.
        decoder.Finish();
        // Written must count exactly the bytes the sink received, with nothing counted twice and
        // nothing dropped.
        EXPECT_EQ(decoder.Written(), out.output.size());
    } catch (const BZip2Error& e) {
        out.code = e.Code;
        out.message = e.what();
    }
    return out;
}

// What libbz2 on its own says of an archive, read as the decompressing stream reads it: its
// error code, BZ_UNEXPECTED_EOF when the stream does not end, BZ_SEQUENCE_ERROR for anything
// after its end; 0 when good.
int LibBz2Verdict(const std::string& archive, std::string* output = nullptr) {
    // A zeroed bz_stream leaves libbz2's allocators at their defaults. Init takes verbosity 0 and
    // small 0.
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return BZ_CONFIG_ERROR;
    std::vector<char> buffer(1 << 16);
    // next_in is declared as non-const char* in bzlib.h, so the const has to be cast away.
    stream.next_in = const_cast<char*>(archive.data());
    stream.avail_in = static_cast<unsigned int>(archive.size());
    // The verdict starts as truncation, so every way out of the loop other than an error or a
    // stream end reports an archive that stops early. An empty archive leaves the loop at the
    // first pass with this value.
    int verdict = BZ_UNEXPECTED_EOF;
    for (;;) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<unsigned int>(buffer.size());
        const int rc = BZ2_bzDecompress(&stream);
        if (output)
            output->append(buffer.data(), buffer.size() - stream.avail_out);
        // Negative return codes are libbz2's errors, such as BZ_DATA_ERROR (-4), and they are
        // passed through unchanged.
        if (rc < 0) {
            verdict = rc;
            break;
        }
        if (rc == BZ_STREAM_END) {
            // Input left over after the stream's end, such as a trailing CRLF or a second stream,
            // is reported as BZ_SEQUENCE_ERROR.
            verdict = stream.avail_in > 0 ? BZ_SEQUENCE_ERROR : 0;
            break;
        }
        // Once all input is consumed and the output buffer was not filled, no more output can
        // come. A full buffer means another pass is needed.
        if (stream.avail_in == 0 && stream.avail_out > 0)
            break;
    }
    BZ2_bzDecompressEnd(&stream);
    return verdict;
}

std::vector<BlockMark> Marks(const std::string& archive) {
    std::vector<BlockMark> marks;
    // The final true matches the last call in the scanner test, where it is passed once the bytes
    // given are the whole input. Marks includes false candidates as well as real boundaries.
    BlockScanner(32).Scan(reinterpret_cast<const uint8_t*>(archive.data()), 0, archive.size(), true, marks);
    return marks;
}

size_t CountBlocks(const std::string& archive) {
    const std::vector<BlockMark> marks = Marks(archive);
    // Every mark except the end-of-stream one is counted. The count equals the block count only
    // when the data spells no magic by chance.
    return static_cast<size_t>(std::count_if(marks.begin(), marks.end(), [](const BlockMark& m) { return !m.endOfStream; }));
}

// The byte values a block of data drawn from them lists in its table of used bytes, spelling
// magic there: that table is a bitmap over byte values (16 bits per used group of 16), and it
// starts 121 bits after the block's magic. offset: the bit of the bitmap where magic begins.
std::string AlphabetSpelling(uint64_t magic, unsigned offset) {
    // This is the number of 16-value groups that cover the bitmap bits up to the magic's end. With
    // offset 7, (7 + 48 + 15) / 16 = 4 groups, so values 0 to 63; with offset 0 it is 3 groups.
    const unsigned groups = (offset + 48 + 15) / 16;
    std::string alphabet;
    for (unsigned v = 0; v < groups * 16; ++v) {
        // Bitmap bit v is set when byte value v occurs in the data. Inside the 48-bit window the
        // bit is the magic's bit, most significant first; outside it, every third value is set as
        // filler.
        bool set = v < offset || v >= offset + 48 ? (v % 3 == 0) : ((magic >> (47 - (v - offset))) & 1) != 0;
        if (set)
            alphabet += static_cast<char>(v);
    }
    return alphabet;
}

std::string FlipBit(std::string bytes, uint64_t bit) {
    // Bits count from the most significant bit of byte 0. Bit 32 + 5000 = 5032 is byte 629, mask
    // 0x80.
    bytes[static_cast<size_t>(bit / 8)] ^= static_cast<char>(0x80u >> (bit % 8));
    return bytes;
}

// Writes the 48 bits of magic over bytes at bit.
std::string WriteMagic(std::string bytes, uint64_t bit, uint64_t magic) {
    // Each of the 48 bits is set or cleared, so earlier contents never leak into the magic.
    // Starting at bit 3, the magic spans bytes 0 to 6, which is why the shifted buffer below is 7
    // bytes.
    for (unsigned i = 0; i < 48; ++i) {
        const uint64_t b = bit + i;
        const char mask = static_cast<char>(0x80u >> (b % 8));
        if ((magic >> (47 - i)) & 1)
            bytes[static_cast<size_t>(b / 8)] |= mask;
        else
            bytes[static_cast<size_t>(b / 8)] &= static_cast<char>(~mask);
    }
    return bytes;
}

}  // namespace

TEST(BlockScanner, FindsBothMagicsAtEveryBitOffsetWhateverThePieces) {
    // The magics are checked at all eight alignments against byte boundaries.
    for (unsigned shift = 0; shift < 8; ++shift) {
        // Stream bits: 32 header bits, junk, a block magic at 80 + shift, the end magic 70 bits on.
        std::string bytes(40, '\x00');
        const uint64_t first = 80 + shift;
        // The 48 magic bits plus 22 zero bits separate the two marks. With shift 7 the end magic
        // covers bits 157 to 204, still inside the 320 bits of the buffer.
        const uint64_t second = first + 70;
        bytes = WriteMagic(WriteMagic(bytes, first, BlockMagic), second, EndOfStreamMagic);
        for (size_t piece : {size_t{1}, size_t{5}, bytes.size()}) {
            BlockScanner scanner(32);
            std::vector<BlockMark> marks;
            // Each call rescans a longer prefix from byte 0. With pieces of 5 the sizes go 5, 10,
            // ..., 40, and only the last call passes true. Exactly two marks means no mark is
            // reported twice across calls.
            for (size_t have = piece; have < bytes.size() + piece; have += piece) {
                const size_t size = std::min(have, bytes.size());
                scanner.Scan(reinterpret_cast<const uint8_t*>(bytes.data()), 0, size, size == bytes.size(), marks);
            }
            ASSERT_EQ(marks.size(), 2u) << "shift " << shift << " piece " << piece;
            EXPECT_EQ(marks[0].bit, first);
            EXPECT_FALSE(marks[0].endOfStream);
            EXPECT_EQ(marks[1].bit, second);
            EXPECT_TRUE(marks[1].endOfStream);
        }
    }
}

// One case per level, each a test of its own: the larger levels take a while.
class EveryLevel : public ::testing::TestWithParam<int> {};

TEST_P(EveryLevel, SizesAroundTheBlockBoundaries) {
    const int level = GetParam();
    const size_t block = BlockBytes(level);
    struct Size {
        size_t bytes;
        size_t blocks;
    };
    // The sizes are none, one byte, exactly a block, one byte over, and three and a half blocks.
    // Zero bytes gives an archive whose only mark is the end magic.
    const Size sizes[] = {{0, 0}, {1, 1}, {block, 1}, {block + 1, 2}, {3 * block + block / 2, 4}};
    for (const Size& size : sizes) {
        const std::string data = Data(size.bytes, static_cast<uint32_t>(level));
        const std::string archive = Bz2Compress(data, level);
        ASSERT_EQ(CountBlocks(archive), size.blocks) << size.bytes << " bytes";
        std::string libbz2;
        // libbz2's own output is checked against the data first, so a failure below points at the
        // decoder.
        ASSERT_EQ(LibBz2Verdict(archive, &libbz2), 0);
        ASSERT_TRUE(libbz2 == data);
        for (unsigned threads : {0u, 2u}) {
            const Outcome out = Unpack(archive, threads, 65536);
            EXPECT_EQ(out.message, "") << size.bytes << " bytes, " << threads << " threads";
            EXPECT_TRUE(out.output == libbz2) << size.bytes << " bytes, " << threads << " threads";
        }
    }
}

// Range excludes its end, giving levels 1 to 9.
INSTANTIATE_TEST_SUITE_P(ParallelBunzip, EveryLevel, ::testing::Range(1, 10));

TEST(ParallelBunzip, AnyThreadsAndPieceSizes) {
    // Five full level-1 blocks plus 777 bytes make six blocks.
    const std::string data = Data(5 * BlockBytes(1) + 777, 5);
    const std::string archive = Bz2Compress(data, 1);
    for (unsigned threads : {0u, 1u, 2u, 3u}) {
        for (size_t piece : {size_t{1}, size_t{4093}, archive.size()}) {
            if (piece == 1 && threads != 2)
                continue;  // one byte at a time is slow; once is enough
            const Outcome out = Unpack(archive, threads, piece);
            EXPECT_EQ(out.message, "") << threads << " threads, pieces of " << piece;
            EXPECT_TRUE(out.output == data) << threads << " threads, pieces of " << piece;
        }
    }
}

TEST(ParallelBunzip, DataThatHoldsTheMagics) {
    struct Case {
        const char* name;
        std::string data;
        size_t falseMarks;  // candidates in the archive that are no block boundary, at least
    };
    // The magics' bytes in the data itself, at a byte boundary and three bits into a byte.
    std::string literal = Data(300000, 9);
    const std::string bytes = "\x31\x41\x59\x26\x53\x59\x17\x72\x45\x38\x50\x90";
    for (size_t at = 1000; at + 20 < literal.size(); at += 20011)
        literal.replace(at, bytes.size(), bytes);
    // This is seven zero bytes with the block magic written from bit 3, putting it off any byte
    // boundary.
    std::string shifted(7, '\0');
    shifted = WriteMagic(shifted, 3, BlockMagic);
    for (size_t at = 5000; at + 20 < literal.size(); at += 30011)
        literal.replace(at, shifted.size(), shifted);
    const Case cases[] = {
        {"magic bytes in the data", literal, 0},
        // Blocks whose table of used bytes spells a magic: the first block's at a byte
        // boundary (bitmap bit 7 is stream bit 160), the later blocks' wherever they fall.
        {"block magic in every block's byte table, first at a byte boundary",
         Data(3 * BlockBytes(1) + 5000, 11, AlphabetSpelling(BlockMagic, 7)), 4},
        {"block magic in every block's byte table, first one bit into a byte",
         Data(3 * BlockBytes(1) + 5000, 12, AlphabetSpelling(BlockMagic, 0)), 4},
        {"end magic in every block's byte table", Data(3 * BlockBytes(1) + 5000, 13, AlphabetSpelling(EndOfStreamMagic, 7)), 4},
    };
    for (const Case& c : cases) {
        const std::string archive = Bz2Compress(c.data, 1);
        // Rounding up: three blocks plus 5000 bytes is 4 blocks. The scan must then find at least
        // 4 block marks, the end mark and the false ones.
        const size_t blocks = (c.data.size() + BlockBytes(1) - 1) / BlockBytes(1);
        ASSERT_GE(Marks(archive).size(), blocks + 1 + c.falseMarks) << c.name;
        for (unsigned threads : {0u, 1u, 2u}) {
            for (size_t piece : {size_t{1000}, archive.size()}) {
                const Outcome out = Unpack(archive, threads, piece);
                EXPECT_EQ(out.message, "") << c.name << ", " << threads << " threads, pieces of " << piece;
                EXPECT_TRUE(out.output == c.data) << c.name << ", " << threads << " threads, pieces of " << piece;
            }
        }
    }
}

TEST(ParallelBunzip, TheFirstFalseMagicSitsWhereTheByteTableSaysItDoes) {
    // 1000 bytes fit in one block, so exactly one false mark is expected between the real block at
    // bit 32 and the end mark.
    const std::string archive = Bz2Compress(Data(1000, 3, AlphabetSpelling(BlockMagic, 7)), 1);
    const std::vector<BlockMark> marks = Marks(archive);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].bit, 32u);
    // 32 + 121 + 7 = 160: the block magic's position, plus the table's start, plus the offset
    // given to AlphabetSpelling.
    EXPECT_EQ(marks[1].bit, 160u);
    EXPECT_FALSE(marks[1].endOfStream);
    EXPECT_TRUE(marks[2].endOfStream);
}

TEST(ParallelBunzip, LongBlocksAndTightLimits) {
    // Runs expand: a block of 100 kB at level 1 holds megabytes of zeros.
    std::string runs(6 * 1024 * 1024, '\0');
    // A lone 'x' every 1000003 bytes keeps the runs long but finite: six of them across the 6 MiB.
    for (size_t at = 0; at < runs.size(); at += 1000003)
        runs[at] = 'x';
    const std::string mixed = Data(4 * BlockBytes(1), 21);
    ParallelBunzip::Limits tight;
    // Limits shrunk to 1 must change nothing about the bytes that come out.
    tight.blockOutput = 1;
    tight.blocksAhead = 1;
    ParallelBunzip::Limits small;
    small.blockOutput = 64 * 1024;
    for (const std::string* data : std::vector<const std::string*>{&runs, &mixed}) {
        const std::string archive = Bz2Compress(*data, 1);
        for (const ParallelBunzip::Limits& limits : {tight, small}) {
            for (unsigned threads : {0u, 2u}) {
                const Outcome out = Unpack(archive, threads, 100000, limits);
                EXPECT_EQ(out.message, "") << data->size() << " bytes, " << threads << " threads";
                EXPECT_TRUE(out.output == *data) << data->size() << " bytes, " << threads << " threads";
            }
        }
    }
}

TEST(ParallelBunzip, RefusesWhatLibBz2RefusesWithTheSameError) {
    const std::string good = Bz2Compress(Data(3 * BlockBytes(1) + 30000, 31), 1);
    const std::vector<BlockMark> marks = Marks(good);
    // Three blocks plus 30000 bytes make four blocks plus the end mark, with no false candidates.
    ASSERT_EQ(marks.size(), 5u);
    const uint64_t second = marks[1].bit;
    const uint64_t end = marks[4].bit;
    // This lands halfway between the second and third blocks' magics, inside the second block's
    // compressed data.
    const uint64_t middle = (marks[1].bit + marks[2].bit) / 2;
    struct Case {
        std::string name;
        std::string archive;
        // When false, a case runs only on two threads with 777-byte pieces. The many cut cases
        // below use this to keep the test short.
        bool everyWay = true;  // with and without threads, in small pieces and at once
    };
    std::vector<Case> cases = {
        {"an empty file", ""},
        {"a text file named .bz2", "<html><body><h1>404</h1></body></html>"},
        {"only the header", good.substr(0, 4)},
        {"level 0", "BZh0" + good.substr(4)},
        {"the header and a few bytes", good.substr(0, 7)},
        {"no block after the header", "BZh9" + std::string(200, 'x')},
        {"a bit flipped in the first block", FlipBit(good, 32 + 5000)},
        {"a bit flipped in the middle of a block", FlipBit(good, middle)},
        {"a bit flipped in the last block", FlipBit(good, end - 301)},
        {"a bit flipped in a block's magic", FlipBit(good, second + 20)},
        {"a bit flipped in a block's CRC", FlipBit(good, second + 60)},
        {"a bit flipped in the end magic", FlipBit(good, end + 10)},
        {"a bit flipped in the stream's CRC", FlipBit(good, end + 70)},
        {"a block magic written into a block", WriteMagic(good, (middle / 8) * 8, BlockMagic)},
        {"a block magic written into a block, 3 bits into a byte", WriteMagic(good, (middle / 8) * 8 + 3, BlockMagic)},
        {"an end magic written into a block", WriteMagic(good, middle + 1, EndOfStreamMagic)},
        {"cut short by one byte", good.substr(0, good.size() - 1)},
        {"cut inside the end magic", good.substr(0, static_cast<size_t>(end / 8 + 3))},
        {"cut at a block's magic", good.substr(0, static_cast<size_t>(second / 8))},
        {"trailing garbage", good + "\r\n"},
        {"a trailing zero byte", good + std::string(1, '\0')},
        {"a second stream", good + Bz2Compress("more", 1)},
        {"a block magic after the end", good + std::string("\x31\x41\x59\x26\x53\x59", 6)},
    };
    // Roughly 23 cuts are spaced evenly through the archive, starting after the 4-byte header.
    for (size_t cut = 5; cut < good.size(); cut += good.size() / 23)
        cases.push_back({"cut at byte " + std::to_string(cut), good.substr(0, cut), false});
    for (const Case& c : cases) {
        const int verdict = LibBz2Verdict(c.archive);
        // Each case is first confirmed bad by libbz2, whose verdict then becomes the code the
        // decoder must match.
        ASSERT_NE(verdict, 0) << c.name << ": the case must be a bad archive";
        // Codes other than truncation and trailing data all map to the one "Cannot decompress"
        // prefix.
        const std::string what = verdict == BZ_UNEXPECTED_EOF    ? "The archive ends before its compressed stream does"
                                 : verdict == BZ_SEQUENCE_ERROR ? "Data after the end of the compressed stream"
                                                                : "Cannot decompress";
        for (unsigned threads : {0u, 2u}) {
            // The whole-archive piece size is kept nonzero, so the empty archive is fed in pieces
            // of 1.
            for (size_t piece : {size_t{777}, std::max<size_t>(c.archive.size(), 1)}) {
                if (!c.everyWay && (threads == 0 || piece != 777))
                    continue;
                const Outcome out = Unpack(c.archive, threads, piece);
                EXPECT_EQ(out.code, verdict) << c.name << ", " << threads << " threads, pieces of " << piece;
                // Only the text before the first colon is compared, since the rest carries the
                // archive's name and details.
                EXPECT_EQ(out.message.substr(0, out.message.find(':')), what) << c.name << ": " << out.message;
                EXPECT_NE(out.message.find(ArchiveName), std::string::npos) << c.name << ": " << out.message;
            }
        }
    }
}

TEST(ParallelBunzip, ABlockLongerThanTheInputKeptIsRefused) {
    const std::string archive = Bz2Compress(Data(2 * BlockBytes(1), 41), 1);
    ParallelBunzip::Limits limits;
    // Each level-1 block of this data compresses to more than 10000 bytes, so no block fits in the
    // held input.
    limits.heldInput = 10000;
    for (unsigned threads : {0u, 2u}) {
        const Outcome out = Unpack(archive, threads, 4096, limits);
        EXPECT_EQ(out.code, BZ_DATA_ERROR) << threads << " threads";
        EXPECT_EQ(out.message, std::string("Cannot decompress: ") + ArchiveName + " (damaged data, libbz2 code -4)");
    }
}

TEST(ParallelBunzip, ASinkErrorStopsItAndEveryLaterCallRaisesIt) {
    const std::string archive = Bz2Compress(Data(3 * BlockBytes(1), 51), 1);
    DecodeThreads threads(2);
    // The sink throws on its first call, so the error must come out of Feed or Finish no matter
    // which thread decoded the block.
    ParallelBunzip decoder(ArchiveName, [](const char*, size_t) { throw std::runtime_error("disk full"); }, &threads);
    try {
        decoder.Feed(archive.data(), archive.size());
        decoder.Finish();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk full");
    }
    // After the failure, both calls must raise it again rather than go on decoding.
    EXPECT_THROW(decoder.Feed("x", 1), std::runtime_error);
    EXPECT_THROW(decoder.Finish(), std::runtime_error);
}

TEST(ParallelBunzip, ArchivesShareTheThreads) {
    const std::string first = Data(4 * BlockBytes(2) + 3, 61);
    const std::string second = Data(3 * BlockBytes(1) + 5, 62);
    // The archives use different levels, and so different block sizes, while sharing one pool.
    const std::string a = Bz2Compress(first, 2);
    const std::string b = Bz2Compress(second, 1);
    DecodeThreads threads(2);
    std::string outA, outB;
    ParallelBunzip decodeA("a.bz2", [&](const char* d, size_t n) { outA.append(d, n); }, &threads);
    ParallelBunzip decodeB("b.bz2", [&](const char* d, size_t n) { outB.append(d, n); }, &threads);
    const size_t piece = 10000;
    // Pieces of the two archives are fed alternately, so blocks of both are queued on the two
    // threads at once.
    for (size_t at = 0; at < std::max(a.size(), b.size()); at += piece) {
        if (at < a.size())
            decodeA.Feed(a.data() + at, std::min(piece, a.size() - at));
        if (at < b.size())
            decodeB.Feed(b.data() + at, std::min(piece, b.size() - at));
    }
    // Finishing in the opposite order from creation checks that neither decoder waits on the
    // other's blocks.
    decodeB.Finish();
    decodeA.Finish();
    EXPECT_TRUE(outA == first);
    EXPECT_TRUE(outB == second);
}

TEST(DecodeThreads, OnePerCoreByDefault) {
    DecodeThreads threads;
    // The default count is the platform's core count, and an explicit count is kept as given.
    EXPECT_EQ(threads.Count(), platform::CoreCount());
    EXPECT_EQ(DecodeThreads(3).Count(), 3u);
}
