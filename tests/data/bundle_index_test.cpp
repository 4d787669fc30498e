/*
 * Tests the bundle index format through chunks::WriteBundleIndex and chunks::ReadBundleIndex. An
 * index built in memory is written, read back field by field and looked up by file digest. The
 * written bytes of that same index are then damaged one fault at a time, and each read must throw
 * a BundleIndexError that names the index and the fault. The damage is placed with offsets built
 * from the header and record size constants, so it lands on the intended field. The hex helpers
 * and the file-name builders are checked last.
 */
#include "data/chunks/BundleIndex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using chunks::BundleIndex;

// Fills the 32 bytes with seed, seed+1, and so on, wrapping in uint8_t, so each seed gives a
// different bundle digest.
chunks::Sha256 Digest(uint8_t seed) {
    chunks::Sha256 digest{};
    for (size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<uint8_t>(seed + i);
    return digest;
}

// Only the first byte (seed) and the last byte (~seed) are set and the rest stay zero.
// FileDigest(2), for example, is 02, fourteen zero bytes, then fd, which is the MD5 the "same file
// twice" case expects.
chunks::Md5 FileDigest(uint8_t seed) {
    chunks::Md5 digest{};
    digest[0] = seed;
    digest[15] = static_cast<uint8_t>(~seed);
    return digest;
}

// Two bundles: three members in the first, one in the second.
BundleIndex TwoBundles() {
    // Members are given as file digest, bundle, offset, pack length and file length. Bundle 0's
    // 700 bytes are exactly filled by packs of 100, 500 and 100 at offsets 0, 100 and 600, and
    // bundle 1's 50 bytes by the single member of pack 50.
    BundleIndex index;
    index.Bundles = {{Digest(1), 700}, {Digest(2), 50}};
    index.Members = {
        {FileDigest(1), 0, 0, 100, 4000},
        {FileDigest(2), 0, 100, 500, 600},
        {FileDigest(3), 0, 600, 100, 0},
        {FileDigest(4), 1, 0, 50, 10},
    };
    return index;
}

// Writes the low count bytes of value little-endian at at, overwriting in place. The string must
// already be long enough.
void Set(std::string& bytes, size_t at, uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Offset of bundle record b in the written bytes.
size_t BundleAt(int b) { return chunks::BundleIndexHeaderSize + b * chunks::BundleRecordSize; }
// Member records follow the bundle records, so this holds only for the two bundles of TwoBundles.
size_t MemberAt(int m) { return BundleAt(2) + m * chunks::BundleMemberRecordSize; }

TEST(BundleIndex, WhatIsWrittenReadsBack) {
    const BundleIndex index = TwoBundles();
    const std::string bytes = chunks::WriteBundleIndex(index);
    // The written size is the header plus one fixed-size record per bundle and per member, with no
    // padding.
    EXPECT_EQ(chunks::BundleIndexHeaderSize + 2 * chunks::BundleRecordSize + 4 * chunks::BundleMemberRecordSize,
              bytes.size());
    EXPECT_EQ("TVBNDLIX", bytes.substr(0, 8));
    const BundleIndex read = chunks::ReadBundleIndex(bytes, "packs/x.tvbi");
    ASSERT_EQ(2u, read.Bundles.size());
    ASSERT_EQ(4u, read.Members.size());
    for (size_t b = 0; b < 2; ++b) {
        EXPECT_EQ(index.Bundles[b].Digest, read.Bundles[b].Digest);
        EXPECT_EQ(index.Bundles[b].Length, read.Bundles[b].Length);
    }
    for (size_t m = 0; m < 4; ++m) {
        EXPECT_EQ(index.Members[m].FileDigest, read.Members[m].FileDigest);
        EXPECT_EQ(index.Members[m].Bundle, read.Members[m].Bundle);
        EXPECT_EQ(index.Members[m].Offset, read.Members[m].Offset);
        EXPECT_EQ(index.Members[m].PackLength, read.Members[m].PackLength);
        EXPECT_EQ(index.Members[m].FileLength, read.Members[m].FileLength);
    }
    // The lookup is keyed by the lowercase hex of a member's file digest and yields its position.
    // FileDigest(3) is the third member, so it maps to 2.
    const auto byDigest = chunks::MembersByDigest(read);
    EXPECT_EQ(2u, byDigest.at(chunks::ToHex(FileDigest(3).data(), 16)));
}

// Every fault is refused with a message that names the index and says what is wrong.
TEST(BundleIndex, MalformedIndexesAreRefusedWithTheirFault) {
    // The Set calls below write at these field offsets: version at 8, bundle count at 12, member
    // count at 16; bundle length at +32 of its record; member bundle at +16, offset at +20, pack
    // length at +28 and file length at +32.
    const std::string good = chunks::WriteBundleIndex(TwoBundles());
    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* error;
    } cases[] = {
        {"empty", [](std::string& b) { b.clear(); }, "only 0 bytes"},
        {"a header cut short", [](std::string& b) { b.resize(19); }, "only 19 bytes"},
        {"another signature", [](std::string& b) { b[3] = 'P'; }, "not a bundle index"},
        {"a later version", [](std::string& b) { Set(b, 8, 2, 4); }, "format version 2, not 1"},
        {"no bundles", [](std::string& b) { Set(b, 12, 0, 4); }, "no bundles"},
        {"fewer members than bundles", [](std::string& b) { Set(b, 16, 1, 4); }, "1 members for 2 bundles"},
        {"a member record missing", [](std::string& b) { b.resize(b.size() - 40); }, "bytes for 2 bundles and 4 members"},
        {"bytes past the end", [](std::string& b) { b += 'x'; }, "261 bytes for 2 bundles and 4 members"},
        {"counts that would wrap",
         [](std::string& b) {
             // Both counts at 0xffffffff. The expected message still names the whole count, so the
             // size the counts call for must be reckoned without wrapping into a size that could
             // pass.
             Set(b, 12, 0xffffffff, 4);
             Set(b, 16, 0xffffffff, 4);
         },
         "bytes for 4294967295 bundles"},
        {"an empty bundle", [](std::string& b) { Set(b, BundleAt(1) + 32, 0, 8); }, "bundle 1: length 0"},
        {"a bundle past the limit", [](std::string& b) { Set(b, BundleAt(0) + 32, (16u << 20) + 1, 8); },
         "bundle 0: length 16777217"},
        {"a gap between members", [](std::string& b) { Set(b, MemberAt(1) + 20, 101, 8); },
         "member 1: at offset 101, not 100"},
        {"members out of order", [](std::string& b) { Set(b, MemberAt(0) + 20, 100, 8); },
         "member 0: at offset 100, not 0"},
        {"a member of a bundle not begun", [](std::string& b) { Set(b, MemberAt(1) + 16, 1, 4); },
         "member 1: in bundle 1 while members fill 100 bytes of bundle 0's 700"},
        {"a member of a bundle skipped to", [](std::string& b) { Set(b, MemberAt(3) + 16, 2, 4); },
         "member 3: in bundle 2, not 0 or the next"},
        {"an empty pack", [](std::string& b) { Set(b, MemberAt(2) + 28, 0, 4); }, "member 2: a pack of 0 bytes"},
        {"a pack too large to bundle", [](std::string& b) { Set(b, MemberAt(2) + 28, 256 << 10, 4); },
         "member 2: a pack of 262144 bytes"},
        {"a member past its bundle's end", [](std::string& b) { Set(b, MemberAt(2) + 28, 101, 4); },
         "member 2: ends past bundle 0's 700 bytes"},
        {"a bundle longer than its members", [](std::string& b) { Set(b, BundleAt(1) + 32, 51, 8); },
         "members fill 50 bytes of bundle 1 of 2"},
        {"a pack far larger than its file can make",
         [](std::string& b) {
             // File length 0 with a pack of 50000. The bundle is grown to match so that only the
             // pack-to-file rule is broken. Member 2 has file length 0 with a pack of 100 and is
             // accepted, so the rule is not simply pack no larger than file.
             Set(b, MemberAt(3) + 32, 0, 8);
             Set(b, MemberAt(3) + 28, 50000, 4);
             Set(b, BundleAt(1) + 32, 50000, 8);
         },
         "member 3: a pack of 50000 bytes for a file of 0"},
        {"the same file twice", [](std::string& b) { b.replace(MemberAt(3), 16, b.substr(MemberAt(1), 16)); },
         "member 3: the MD5 020000000000000000000000000000fd again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy of the good bytes, so faults never add up across cases.
        std::string bytes = good;
        c.damage(bytes);
        try {
            chunks::ReadBundleIndex(bytes, "packs/x.tvbi");
            ADD_FAILURE() << "read without error";
        } catch (const chunks::BundleIndexError& error) {
            const std::string what = error.what();
            // The message must begin with the prefix and the name passed to ReadBundleIndex, not
            // merely contain it.
            EXPECT_EQ(0u, what.find("bad bundle index packs/x.tvbi: ")) << what;
            EXPECT_NE(std::string::npos, what.find(c.error)) << what;
        }
    }
}

TEST(BundleIndex, NamesAreDigestsInLowercaseHex) {
    // The SHA-256 of "abc".
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", chunks::Sha256Hex("abc"));
    // Names are accepted only as exactly 64 lowercase hex characters. Upper case, one character
    // too few or too many, path characters and the empty string are all refused.
    const struct {
        std::string text;
        bool sha256;
    } cases[] = {
        {std::string(64, 'a'), true},
        {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", true},
        {"BA7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false},
        {std::string(63, 'a'), false},
        {std::string(65, 'a'), false},
        {std::string(60, 'a') + "/../", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.sha256, chunks::IsSha256Hex(c.text)) << c.text;
    chunks::Md5 md5;
    EXPECT_TRUE(chunks::Md5FromHex("0cc175b9c0f1b6a831c399e269772661", md5));
    EXPECT_EQ("0cc175b9c0f1b6a831c399e269772661", chunks::ToHex(md5.data(), md5.size()));
    // Md5FromHex is as strict: upper case and 31 characters both fail.
    EXPECT_FALSE(chunks::Md5FromHex("0CC175B9C0F1B6A831C399E269772661", md5));
    EXPECT_FALSE(chunks::Md5FromHex("0cc175b9c0f1b6a831c399e26977266", md5));
    EXPECT_EQ("ab.tvb", chunks::BundleFileName("ab"));
    EXPECT_EQ("ab.tvbi", chunks::BundleIndexFileName("ab"));
}

}  // namespace
