/*
 * Tests the packs that publish::Publish writes under out/packs: one zstd pack and one index for
 * each distinct file content, both named by that content's digest. The fixture builds a small
 * client and runs Publish into a temporary output folder. Its source holds two identical 700 KiB
 * files, a short ini and an empty file. Helpers list the pack folder's names or predict them from
 * source digests. The tests check that the zstd tool can unpack each pack, and that packs of the
 * previous list survive one publish. They also check that damaged or old-chunking packs are
 * rewritten, that packs are removed one publish after being turned off, and that the level changes
 * bytes but not chunks.
 */
#include "tools/publish/site/Publisher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "data/chunks/PackIndex.h"
#include "data/md5.h"
#include "tests/support/PackBytes.h"
#include "tests/support/TempDir.h"
#include "tests/tools/Bunzip.h"
#include "tests/tools/QuietProgress.h"
#include "tests/tools/ChildProcess.h"
#include "tools/publish/site/PackWriter.h"

namespace fs = std::filesystem;
using tools_testing::QuietProgress;
using testing_support::TempDir;

namespace {

// Bytes that compress a little, and differ with seed.
std::string SomeBytes(size_t count, uint32_t seed) {
    std::string bytes(count, '\0');
    uint32_t x = seed;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        // Bits 24 to 29 of the state are kept, so every byte is 0 to 63; fewer symbols than a full
        // byte is what lets zstd shrink it a little, and one seed always yields one byte string.
        c = static_cast<char>((x >> 24) & 0x3f);
    }
    return bytes;
}

class PublisherPacksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Same size and seed as copy.unr, so both files have one digest and share a single pack;
        // 700 KiB is enough to split into many chunks.
        source_.Write("maps/big.unr", SomeBytes(700 * 1024, 1));
        source_.Write("maps/copy.unr", SomeBytes(700 * 1024, 1));  // the same bytes: one pack
        source_.Write("system/l2.ini", "[Engine]\r\n");
        // Even an empty file gets its own pack and index, and it is one of the three packs the
        // first test counts.
        source_.Write("empty.dat", "");
        options_.Source = source_.Path();
        options_.Output = output_ / "out";
        options_.Jobs = 2;
    }
    publish::PublishSummary Run() {
        QuietProgress progress;
        return publish::Publish(options_, progress);
    }
    // PackNames reads this folder and returns an empty set when it does not exist, which the
    // no-packs test relies on.
    std::string Packs() const { return output_ / "out/packs"; }
    std::string DigestOf(const std::string& relative) const { return BytesDigestHex(source_.Read(relative)); }
    std::set<std::string> PackNames() const {
        std::set<std::string> names;
        if (fs::exists(Packs()))
            for (const auto& entry : fs::directory_iterator(Packs()))
                names.insert(entry.path().filename().string());
        return names;
    }
    // Predicts the names Publish should write: a .zst pack and a .idx index per digest; the set
    // folds identical contents, so big.unr and copy.unr give one pair.
    std::set<std::string> PackNamesOf(std::initializer_list<const char*> relatives) const {
        std::set<std::string> names;
        for (const char* relative : relatives) {
            names.insert(DigestOf(relative) + ".zst");
            names.insert(DigestOf(relative) + ".idx");
        }
        return names;
    }
    std::string ListText() const { return tools_testing::BunzipFile(output_ / "out/files.lst.bz2"); }

    TempDir source_, output_;
    publish::PublishOptions options_;
};

TEST_F(PublisherPacksTest, EveryFileVersionGetsOnePackThatTheZstdToolUnpacks) {
    const auto summary = Run();
    // Four source files but three packs, because big.unr and copy.unr share a digest.
    EXPECT_EQ(3u, summary.PacksWritten);
    EXPECT_EQ(PackNamesOf({"maps/big.unr", "system/l2.ini", "empty.dat"}), PackNames());
    EXPECT_NE(ListText().find("[settings]\r\nRev|1\r\nModHosts|0\r\nPacks|1\r\n[/settings]\r\n"), std::string::npos);

    for (const char* relative : {"maps/big.unr", "system/l2.ini", "empty.dat"}) {
        SCOPED_TRACE(relative);
        const std::string digest = DigestOf(relative);
        const std::string pack = publish::PackPath(Packs(), digest);
        // Decompressing with the external zstd tool to standard output proves the pack is a plain
        // zstd stream of the whole file.
        const auto result = tools_testing::RunProgram(ZSTD_EXE, {"-dc", pack});
        ASSERT_EQ(0, result.ExitCode) << result.Err;
        EXPECT_EQ(source_.Read(relative), result.Out);

        const auto index = chunks::ReadPackIndex(testing_support::ReadFileBytes(publish::IndexPath(Packs(), digest)), digest);
        // The index records the pack's own size, the source file's size and the chunk parameters
        // the file was cut with.
        EXPECT_EQ(fs::file_size(pack), index.PackSize);
        EXPECT_EQ(source_.Read(relative).size(), index.FileSize);
        EXPECT_EQ(chunks::DefaultChunkParams, index.Params);
    }
    // 700 KiB cut into chunks of 16 KiB or so.
    const auto big = chunks::ReadPackIndex(
        testing_support::ReadFileBytes(publish::IndexPath(Packs(), DigestOf("maps/big.unr"))), "big");
    // 700 / 16 gives about 44 chunks, so requiring more than 20 leaves room for chunk sizes to
    // vary.
    EXPECT_GT(big.Chunks.size(), 20u);
}

TEST_F(PublisherPacksTest, PacksOfThePreviousListStayForOnePublish) {
    Run();
    const auto firstPacks = PackNames();
    // A new seed changes big.unr, but copy.unr still holds the old bytes, so the old digest stays
    // in use through copy.unr.
    source_.Write("maps/big.unr", SomeBytes(700 * 1024, 2));
    fs::remove(source_ / "system/l2.ini");
    const auto second = Run();
    // Only the new big.unr needs a pack; l2.ini's pack is counted neither kept nor removed, yet
    // stays on disk.
    EXPECT_EQ(1u, second.PacksWritten);
    EXPECT_EQ(2u, second.PacksKept);  // the copy's and the empty file's
    EXPECT_EQ(0u, second.PacksRemoved);
    for (const std::string& name : firstPacks)
        EXPECT_TRUE(PackNames().count(name)) << name << " went while the previous list still names it";

    // Now the list before this publish no longer names l2.ini, so its pack is the one removed.
    const auto third = Run();
    EXPECT_EQ(0u, third.PacksWritten);
    EXPECT_EQ(1u, third.PacksRemoved);  // l2.ini's; the old big.unr's bytes are still copy.unr's
    EXPECT_EQ(PackNamesOf({"maps/big.unr", "maps/copy.unr", "empty.dat"}), PackNames());
}

TEST_F(PublisherPacksTest, ADamagedIndexOrACutPackIsWrittenAgain) {
    Run();
    // Each case damages big.unr's pack or index in turn, and the publish after it must restore
    // both.
    const std::string digest = DigestOf("maps/big.unr");
    const std::string pack = publish::PackPath(Packs(), digest);
    const std::string index = publish::IndexPath(Packs(), digest);
    struct Case {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"index cut short", [&] { fs::resize_file(index, 40); }},
        {"index gone", [&] { fs::remove(index); }},
        {"pack cut short", [&] { fs::resize_file(pack, fs::file_size(pack) - 1); }},
        {"pack gone", [&] { fs::remove(pack); }},
        // An earlier publisher's chunking: still taken by launchers, but cut again with today's.
        {"a pack of the earlier chunking",
         [&] {
             // A valid pack and index made with EarlierChunkParams, so only the differing
             // parameters can make Publish write it again.
             const auto earlier = testing_support::MakePack(source_.Read("maps/big.unr"), chunks::EarlierChunkParams);
             testing_support::WriteFileBytes(index, earlier.Index);
             testing_support::WriteFileBytes(pack, earlier.Pack);
         }},
    };
    // Taken after the first publish: every rewrite must give exactly these bytes, so packing the
    // same content is repeatable.
    const std::string good = testing_support::ReadFileBytes(pack);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        // Exactly one pack per case, since only big.unr's was damaged.
        EXPECT_EQ(1u, Run().PacksWritten);
        EXPECT_EQ(good, testing_support::ReadFileBytes(pack));
        EXPECT_NO_THROW(chunks::ReadPackIndex(testing_support::ReadFileBytes(index), index));
    }
}

TEST_F(PublisherPacksTest, NoPacksWritesNoneAndTheListDoesNotMentionThem) {
    // With packs off, no packs folder is made and the list's settings carry no Packs line.
    options_.Packs = false;
    const auto summary = Run();
    EXPECT_EQ(0u, summary.PacksWritten);
    EXPECT_FALSE(fs::exists(Packs()));
    EXPECT_EQ(ListText().find("Packs"), std::string::npos);

    // Turning packs off later: the list changes, and the packs go one publish after.
    options_.Packs = true;
    Run();
    // Three digests, each with a .zst and a .idx, give six names.
    EXPECT_EQ(6u, PackNames().size());
    options_.Packs = false;
    // Switching off changes the list, giving Rev 3, but the packs stay this time because the
    // previous list announced them.
    const auto off = Run();
    EXPECT_EQ(ListText().find("Packs"), std::string::npos);
    EXPECT_EQ(0u, off.PacksRemoved);
    EXPECT_EQ(3, off.Rev);  // each switch changes the list
    // Counted per digest, not per file: three removals take away all six files.
    EXPECT_EQ(3u, Run().PacksRemoved);
    EXPECT_TRUE(PackNames().empty());
}

TEST_F(PublisherPacksTest, TheLevelChangesTheBytesNotTheChunks) {
    std::string text;
    for (uint32_t i = 0; text.size() < 600 * 1024; ++i)
        text += "line " + std::to_string(i * 7919 % 4001) + " of the game's texts\r\n";
    source_.Write("system/texts.ini", text);
    options_.PackLevel = 1;
    Run();
    const std::string digest = DigestOf("system/texts.ini");
    const auto fast = chunks::ReadPackIndex(testing_support::ReadFileBytes(publish::IndexPath(Packs(), digest)), "fast");
    TempDir other;
    // A fresh output folder, so the second publish packs at level 19 instead of finding the
    // level-1 pack already in place.
    options_.Output = other / "out";
    options_.PackLevel = 19;
    Run();
    const auto slow = chunks::ReadPackIndex(
        testing_support::ReadFileBytes(publish::IndexPath(other / "out/packs", digest)), "slow");
    // Equal chunk lengths and hashes show that the cut depends only on the content; only the
    // compressed pack size may differ.
    ASSERT_EQ(fast.Chunks.size(), slow.Chunks.size());
    for (size_t i = 0; i < fast.Chunks.size(); ++i) {
        EXPECT_EQ(fast.Chunks[i].Length, slow.Chunks[i].Length);
        EXPECT_EQ(fast.Chunks[i].Hash, slow.Chunks[i].Hash);
    }
    EXPECT_NE(slow.PackSize, fast.PackSize);
}

}  // namespace
