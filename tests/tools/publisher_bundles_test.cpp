// The publisher's bundles: the packs of small files in list order in files named by their
// digest, one index of them named by the list, kept one publish like the archives; and the
// same for the pack indexes in index bundles.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "data/chunks/BundleIndex.h"
#include "data/md5.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/TempDir.h"
#include "tests/tools/Bunzip.h"
#include "tests/tools/QuietProgress.h"
#include "tools/publish/site/PackWriter.h"
#include "tools/publish/site/Publisher.h"

namespace fs = std::filesystem;
using tools_testing::QuietProgress;
using testing_support::ReadFileBytes;
using testing_support::NoiseBytes;
using testing_support::TempDir;

namespace {

class PublisherBundlesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 60 small files of about 90 KB: two bundles. One file too big to bundle.
        for (int i = 0; i < 60; ++i)
            source_.Write(Name(i), NoiseBytes(90000 + i, static_cast<uint32_t>(i + 1)));
        source_.Write("maps/big.unr", NoiseBytes(400 * 1024, 99));
        options_.Source = source_.Path();
        options_.Output = output_ / "out";
        options_.Jobs = 2;
    }
    static std::string Name(int i) { return "data/f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".dat"; }
    publish::PublishSummary Run() {
        QuietProgress progress;
        return publish::Publish(options_, progress);
    }
    std::string Packs() const { return output_ / "out/packs"; }
    std::string ListText() const { return tools_testing::BunzipFile(output_ / "out/files.lst.bz2"); }
    // The list's "Bundles" value (or another setting's); "" when it names none.
    std::string ListedIndex(const std::string& key = "Bundles") const {
        const std::string list = ListText();
        const std::string line = "\r\n" + key + "|";
        const size_t at = list.find(line);
        return at == std::string::npos ? ""
                                       : list.substr(at + line.size(), list.find("\r\n", at + 2) - at - line.size());
    }
    // The bundle index the list names under key, and the names of it and its bundles.
    chunks::BundleIndex ListedBundleIndex(const std::string& key, std::set<std::string>& names) const {
        const std::string digest = ListedIndex(key);
        const std::string path = Packs() + "/" + chunks::BundleIndexFileName(digest);
        const std::string bytes = ReadFileBytes(path);
        EXPECT_EQ(digest, chunks::Sha256Hex(bytes)) << key;
        chunks::BundleIndex index = chunks::ReadBundleIndex(bytes, path);
        names.insert(chunks::BundleIndexFileName(digest));
        for (const chunks::Bundle& bundle : index.Bundles)
            names.insert(chunks::BundleFileName(chunks::ToHex(bundle.Digest.data(), bundle.Digest.size())));
        return index;
    }
    std::set<std::string> BundleFiles() const {
        std::set<std::string> names;
        if (fs::exists(Packs()))
            for (const auto& entry : fs::directory_iterator(Packs())) {
                const std::string name = entry.path().filename().string();
                if (name.find(".tvb") != std::string::npos)
                    names.insert(name);
            }
        return names;
    }

    TempDir source_, output_;
    publish::PublishOptions options_;
};

TEST_F(PublisherBundlesTest, SmallPacksGoInBundlesInListOrderAndTheListNamesTheirIndex) {
    const auto summary = Run();
    EXPECT_EQ(2u, summary.Bundles);
    EXPECT_EQ(60u, summary.BundledFiles);
    EXPECT_EQ(5u, summary.BundlesWritten);  // and the index bundle with its index

    const std::string digest = ListedIndex();
    ASSERT_TRUE(chunks::IsSha256Hex(digest)) << ListText();
    EXPECT_NE(ListText().find("Packs|1\r\nBundles|" + digest + "\r\nIndexBundles|" + ListedIndex("IndexBundles") +
                              "\r\n[/settings]"),
              std::string::npos);
    const std::string indexPath = Packs() + "/" + chunks::BundleIndexFileName(digest);
    const std::string indexBytes = ReadFileBytes(indexPath);
    EXPECT_EQ(digest, chunks::Sha256Hex(indexBytes));
    const chunks::BundleIndex index = chunks::ReadBundleIndex(indexBytes, indexPath);
    ASSERT_EQ(60u, index.Members.size());
    std::set<std::string> expected = {chunks::BundleIndexFileName(digest)};
    ListedBundleIndex("IndexBundles", expected);
    for (const chunks::Bundle& bundle : index.Bundles) {
        const std::string name = chunks::BundleFileName(chunks::ToHex(bundle.Digest.data(), bundle.Digest.size()));
        expected.insert(name);
        const std::string bytes = ReadFileBytes(Packs() + "/" + name);
        EXPECT_EQ(bundle.Length, bytes.size());
        EXPECT_LE(bytes.size(), chunks::BundleTargetSize);
        EXPECT_EQ(chunks::ToHex(bundle.Digest.data(), bundle.Digest.size()), chunks::Sha256Hex(bytes));
    }
    EXPECT_EQ(expected, BundleFiles());
    // Each member is its file's whole pack, in the order the list names the files.
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(Name(i));
        const chunks::BundleMember& member = index.Members[i];
        const std::string md5 = BytesDigestHex(source_.Read(Name(i)));
        EXPECT_EQ(md5, chunks::ToHex(member.FileDigest.data(), member.FileDigest.size()));
        EXPECT_EQ(90000u + i, member.FileLength);
        const auto& bundle = index.Bundles[member.Bundle].Digest;
        const std::string bytes = ReadFileBytes(Packs() + "/" + chunks::BundleFileName(chunks::ToHex(bundle.data(), 32)));
        EXPECT_EQ(ReadFileBytes(publish::PackPath(Packs(), md5)), bytes.substr(member.Offset, member.PackLength));
    }
    // The same client again: the same bundles, none written afresh, the list as it was.
    const auto again = Run();
    EXPECT_EQ(0u, again.BundlesWritten);
    EXPECT_EQ(1, again.Rev);
    EXPECT_EQ(digest, ListedIndex());
    EXPECT_EQ(expected, BundleFiles());
}

TEST_F(PublisherBundlesTest, BundlesOfThePreviousListStayForOnePublish) {
    Run();
    const auto first = BundleFiles();
    source_.Write(Name(59), NoiseBytes(1000, 12345));  // changes the second bundle only
    const auto second = Run();
    // The second bundle and the index; the one index bundle and its index.
    EXPECT_EQ(4u, second.BundlesWritten);
    EXPECT_EQ(0u, second.BundlesRemoved);
    const auto both = BundleFiles();
    for (const std::string& name : first)
        EXPECT_TRUE(both.count(name)) << name << " went while the previous list still names it";
    EXPECT_EQ(first.size() + 4, both.size());

    const auto third = Run();
    EXPECT_EQ(4u, third.BundlesRemoved);  // what the first list named alone
    EXPECT_EQ(first.size(), BundleFiles().size());
    std::set<std::string> now;
    for (const std::string& name : BundleFiles())
        now.insert(name);
    EXPECT_TRUE(now.count(chunks::BundleIndexFileName(ListedIndex())));
    EXPECT_TRUE(now.count(chunks::BundleIndexFileName(ListedIndex("IndexBundles"))));
}

TEST_F(PublisherBundlesTest, NoPacksNoBundlesAndFewSmallFilesNoneEither) {
    options_.Packs = false;
    Run();
    EXPECT_EQ("", ListedIndex());
    EXPECT_EQ("", ListedIndex("IndexBundles"));
    EXPECT_TRUE(BundleFiles().empty());

    // Seven small files are not worth an index; their eight pack indexes, the big file's
    // with them, are.
    for (int i = 7; i < 60; ++i)
        fs::remove(source_ / Name(i));
    options_.Packs = true;
    const auto few = Run();
    EXPECT_EQ(0u, few.Bundles);
    EXPECT_EQ(1u, few.IndexBundles);
    EXPECT_EQ(8u, few.BundledIndexes);
    EXPECT_EQ("", ListedIndex());
    std::set<std::string> indexBundles;
    ListedBundleIndex("IndexBundles", indexBundles);
    EXPECT_EQ(indexBundles, BundleFiles());
    EXPECT_NE(ListText().find("Packs|1\r\nIndexBundles|" + ListedIndex("IndexBundles") + "\r\n[/settings]"),
              std::string::npos);

    // Seven files are not worth either.
    fs::remove(source_ / "maps/big.unr");
    const auto fewer = Run();
    EXPECT_EQ(0u, fewer.Bundles);
    EXPECT_EQ(0u, fewer.IndexBundles);
    EXPECT_EQ("", ListedIndex("IndexBundles"));
    EXPECT_EQ(indexBundles, BundleFiles());  // the list before names them: they stay one publish
    Run();
    EXPECT_TRUE(BundleFiles().empty());
    EXPECT_NE(ListText().find("Packs|1\r\n[/settings]"), std::string::npos);
}

TEST_F(PublisherBundlesTest, PackIndexesGoInIndexBundlesInListOrderAndTheListNamesTheirIndex) {
    const auto summary = Run();
    EXPECT_EQ(1u, summary.IndexBundles);
    EXPECT_EQ(61u, summary.BundledIndexes);  // the big file's index is small too
    std::set<std::string> names;
    const chunks::BundleIndex index = ListedBundleIndex("IndexBundles", names);
    ASSERT_EQ(1u, index.Bundles.size());
    ASSERT_EQ(61u, index.Members.size());
    const std::string bundle = ReadFileBytes(
        Packs() + "/" + chunks::BundleFileName(chunks::ToHex(index.Bundles[0].Digest.data(), 32)));
    // Each member is its file's pack index, byte for byte, in the order the list names the files.
    for (int i = 0; i < 61; ++i) {
        const std::string name = i < 60 ? Name(i) : "maps/big.unr";
        SCOPED_TRACE(name);
        const chunks::BundleMember& member = index.Members[i];
        const std::string md5 = BytesDigestHex(source_.Read(name));
        EXPECT_EQ(md5, chunks::ToHex(member.FileDigest.data(), member.FileDigest.size()));
        EXPECT_EQ(source_.Read(name).size(), member.FileLength);
        EXPECT_EQ(ReadFileBytes(publish::IndexPath(Packs(), md5)), bundle.substr(member.Offset, member.PackLength));
    }
    // Kept as they are by the same client again.
    EXPECT_EQ(0u, Run().BundlesWritten);
    std::set<std::string> again;
    ListedBundleIndex("IndexBundles", again);
    EXPECT_EQ(names, again);
}

}  // namespace
