// Runs against a site whose small packs also lie in bundles: a run that needs many small files
// asks for the bundle index once and a range per run of wanted members, not a pack per file;
// whatever goes wrong with the bundles, each file asks for its own pack, then its archive. The
// same for a patch of many files with an old copy and the index bundles of their pack indexes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/chunks/BundleIndex.h"
#include "data/chunks/PackIndex.h"
#include "platform/ReadWholeFile.h"
#include "tests/support/NoiseBytes.h"
#include "tests/update/RunFixture.h"
#include "tools/publish/site/ArchiveWriter.h"
#include "tools/publish/site/BundleWriter.h"
#include "update/fetch/MemoryBudget.h"
#include "update/run/GetFilesThr.h"

using namespace testing_support;

namespace {

std::string SmallPath(size_t i) {
    std::string number = std::to_string(i);
    return "data\\f" + std::string(4 - number.size(), '0') + number + ".dat";
}
std::string SmallContents(size_t i) { return NoiseBytes(20000 + 37 * i, static_cast<uint32_t>(100 + i)); }
const std::string Big = "maps\\big.unr";
std::string BigContents() { return NoiseBytes(700000, 7); }

// small files of about 20 KB each and one big one, each with its pack; the small packs in
// bundles as the publisher writes them.
struct BundledSite {
    UpdateSite site;
    ListText list;
    publish::BundlesWritten bundles;
    size_t small;
    std::vector<std::string> bundlePaths;

    explicit BundledSite(size_t smallFiles) : small(smallFiles) {
        list.Packs = true;
        std::vector<std::string> digests;
        for (size_t i = 0; i < small; ++i) {
            site.Publish(SmallPath(i), SmallContents(i));
            site.PublishPack(SmallPath(i));
            list.Critical.push_back(site.Entry(SmallPath(i)));
            digests.push_back(site.PackPath(SmallPath(i)).substr(6, 32));
        }
        site.Publish(Big, BigContents());
        site.PublishPack(Big);
        list.Critical.push_back(site.Entry(Big));
        publish::ArchivesAside aside;
        bundles = publish::WriteBundles(digests, site.DiskPath("packs"), aside);
        aside.MoveAllIntoPlace();
        list.Bundles = bundles.IndexDigest;
        site.Server().HonourRanges(true);
        for (const chunks::Bundle& bundle : Index().Bundles)
            bundlePaths.push_back("packs/" + chunks::BundleFileName(chunks::ToHex(bundle.Digest.data(), 32)));
    }
    void PublishList() { site.PublishList(list.Text()); }

    std::string IndexPath() const { return "packs/" + chunks::BundleIndexFileName(bundles.IndexDigest); }
    chunks::BundleIndex Index() const {
        return chunks::ReadBundleIndex(platform::ReadWholeFile(site.DiskPath(IndexPath())), IndexPath());
    }
    // As published, whatever a case does to the index later.
    std::string BundlePath(size_t b) const { return bundlePaths.at(b); }
    int BundleRequests() const {
        int requests = 0;
        for (const std::string& path : bundlePaths)
            requests += site.Requests(path);
        return requests;
    }
    // Small files whose own pack was asked for, and whose archive.
    int OwnPacks() const {
        int files = 0;
        for (size_t i = 0; i < small; ++i)
            files += site.Requests(site.PackPath(SmallPath(i))) > 0 ? 1 : 0;
        return files;
    }
    int Archives() const {
        int files = 0;
        for (size_t i = 0; i < small; ++i)
            files += site.ArchiveRequests(SmallPath(i)) > 0 ? 1 : 0;
        return files;
    }
};

void ExpectEveryFile(const TempDir& game, size_t small) {
    for (size_t i = 0; i < small; ++i)
        EXPECT_EQ(SmallContents(i), game.Read(ReplaceAll(SmallPath(i), "\\", "/"))) << SmallPath(i);
    EXPECT_EQ(BigContents(), game.Read("maps/big.unr"));
}

}  // namespace

// 220 small files in two bundles: the list, the index, a range of each bundle and the big
// file's pack; not a request per file.
TEST(BundleRun, ManySmallFilesComeInAFewRangesOfTheirBundles) {
    BundledSite s(220);
    s.PublishList();
    ASSERT_EQ(2u, s.bundles.Bundles);
    ASSERT_EQ(220u, s.bundles.Members);
    TempDir game;

    const RunOutcome outcome = RunUpdate(game.Path(), s.site, RunSettings());

    EXPECT_EQ("All the files have been updated", outcome.Status);
    EXPECT_EQ(0u, outcome.FellBack);
    ExpectEveryFile(game, s.small);
    EXPECT_EQ(1, s.site.Requests(s.IndexPath()));
    EXPECT_EQ(2, s.BundleRequests());
    EXPECT_EQ(0, s.OwnPacks());
    EXPECT_EQ(0, s.Archives());
    EXPECT_EQ(1, s.site.Requests(s.site.PackPath(Big)));
    EXPECT_EQ(5, s.site.Server().TotalRequests());  // the list, the index, two ranges, the big pack
    EXPECT_LE(outcome.PackMemoryPeak, update::RunPackMemory);
}

// Whatever fails of the bundles costs the files concerned a request for their own pack, never
// the run and never an archive.
TEST(BundleRun, WhateverFailsOfTheBundlesTheFilesTakeTheirOwnPacks) {
    const size_t small = 40;
    struct Case {
        const char* name;
        std::function<void(BundledSite&)> damage;
        std::function<void(TempDir&)> prepare;  // what the game folder holds already
        bool usePacks;
        int indexRequests;
        int bundleRequests;
        int ownPacks;  // small files that asked for their own pack
        int archives;  // small files that came as archives
    };
    const auto corruptMember = [](BundledSite& s) {
        const chunks::BundleIndex index = s.Index();
        std::string bundle = platform::ReadWholeFile(s.site.DiskPath(s.BundlePath(0)));
        const chunks::BundleMember& member = index.Members.at(5);
        bundle[member.Offset + member.PackLength / 2] ^= 0x55;
        s.site.PublishRaw(s.BundlePath(0), bundle);
    };
    const auto haveAllBut = [small](size_t missing) {
        return [small, missing](TempDir& game) {
            for (size_t i = missing; i < small; ++i)
                game.Write(ReplaceAll(SmallPath(i), "\\", "/"), SmallContents(i));
        };
    };
    const Case cases[] = {
        {"bundles as published", nullptr, nullptr, true, 1, 1, 0, 0},
        {"a corrupt member", corruptMember, nullptr, true, 1, 1, 1, 0},
        {"an index the list does not vouch for",
         [](BundledSite& s) { s.list.Bundles = chunks::Sha256Hex("another index"); }, nullptr, true, 0, 0, small, 0},
        {"a damaged index under the list's name",
         [](BundledSite& s) { s.site.PublishRaw(s.IndexPath(), "TVBNDLIX but nothing more"); }, nullptr, true, 1, 0,
         small, 0},
        {"no index", [](BundledSite& s) { s.site.Withdraw(s.IndexPath()); }, nullptr, true, 1, 0, small, 0},
        {"no bundle", [](BundledSite& s) { s.site.Withdraw(s.BundlePath(0)); }, nullptr, true, 1, 1, small, 0},
        {"a server that ignores ranges", [](BundledSite& s) { s.site.Server().HonourRanges(false); }, nullptr, true, 1,
         1, small, 0},
        {"too few small files to need", nullptr, haveAllBut(7), true, 0, 0, 7, 0},
        {"just enough small files", nullptr, haveAllBut(8), true, 1, 1, 0, 0},
        {"a run without packs", nullptr, nullptr, false, 0, 0, 0, small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundledSite s(small);
        ASSERT_EQ(1u, s.bundles.Bundles);
        if (c.damage)
            c.damage(s);
        s.PublishList();
        TempDir game;
        if (c.prepare)
            c.prepare(game);
        RunSettings settings;
        settings.PrepareWorker = [&c](GFilesThread& worker) { worker.UsePacks = c.usePacks; };

        const RunOutcome outcome = RunUpdate(game.Path(), s.site, settings);

        EXPECT_EQ("All the files have been updated", outcome.Status);
        EXPECT_EQ(0u, outcome.FellBack);
        ExpectEveryFile(game, small);
        // The list names an index of another digest: it is asked for by that name.
        if (s.list.Bundles == s.bundles.IndexDigest)
            EXPECT_EQ(c.indexRequests, s.site.Requests(s.IndexPath()));
        else
            EXPECT_EQ(1, s.site.Requests("packs/" + chunks::BundleIndexFileName(s.list.Bundles)));
        EXPECT_EQ(c.bundleRequests, s.BundleRequests());
        EXPECT_EQ(c.ownPacks, s.OwnPacks());
        EXPECT_EQ(c.archives, s.Archives());
    }
}

namespace {

// Files of about 100 KB with their packs, their pack indexes in index bundles as the publisher
// writes them; the game folder holds an old copy of each, edited in one place.
struct PatchSite {
    UpdateSite site;
    ListText list;
    publish::BundlesWritten bundles;
    size_t files;

    explicit PatchSite(size_t count) : files(count) {
        list.Packs = true;
        std::vector<std::string> digests;
        for (size_t i = 0; i < files; ++i) {
            site.Publish(SmallPath(i), Contents(i));
            site.PublishPack(SmallPath(i));
            list.Critical.push_back(site.Entry(SmallPath(i)));
            digests.push_back(site.PackPath(SmallPath(i)).substr(6, 32));
        }
        publish::ArchivesAside aside;
        bundles = publish::WriteBundles(digests, site.DiskPath("packs"), aside, chunks::BundleSet::Indexes);
        aside.MoveAllIntoPlace();
        list.IndexBundles = bundles.IndexDigest;
        site.Server().HonourRanges(true);
    }
    static std::string Contents(size_t i) { return NoiseBytes(100000 + 311 * i, static_cast<uint32_t>(500 + i)); }
    static std::string OldCopy(size_t i) {
        std::string old = Contents(i);
        old.replace(40000, 64, std::string(64, 'x'));
        return old;
    }
    std::string IndexPath() const { return "packs/" + chunks::BundleIndexFileName(bundles.IndexDigest); }
    chunks::BundleIndex Index() const {
        return chunks::ReadBundleIndex(platform::ReadWholeFile(site.DiskPath(IndexPath())), IndexPath());
    }
    std::string BundlePath() const {
        return "packs/" + chunks::BundleFileName(chunks::ToHex(Index().Bundles.at(0).Digest.data(), 32));
    }
    int OwnIndexes() const {
        int own = 0;
        for (size_t i = 0; i < files; ++i)
            own += site.Requests(site.IndexPath(SmallPath(i))) > 0 ? 1 : 0;
        return own;
    }
    int Archives() const {
        int archives = 0;
        for (size_t i = 0; i < files; ++i)
            archives += site.ArchiveRequests(SmallPath(i)) > 0 ? 1 : 0;
        return archives;
    }
};

}  // namespace

// A patch of many files asks for the index bundles' index and one range for their pack indexes,
// not an index per file; whatever fails of that costs the files concerned their own index,
// never the run and never an archive of its own. A member that reads as an index and still lies fails the
// file's pack fetch, and the file then takes its own index.
TEST(BundleRun, APatchOfManyFilesTakesTheirPackIndexesFromAnIndexBundle) {
    const size_t files = 30;
    struct Case {
        const char* name;
        std::function<void(PatchSite&)> damage;
        size_t oldCopies;   // files 0 on with an old copy; the rest are there as listed
        int indexRequests;  // for the index bundles' index
        int rangeRequests;  // for the index bundle
        int ownIndexes;     // files that asked for their own index
        int archives;       // files that came as archives
    };
    // A member's bytes changed in place: the bundle no longer has the digest its index gives,
    // which a range cannot tell.
    const auto changeMember = [](size_t at) {
        return [at](PatchSite& s) {
            const chunks::BundleMember member = s.Index().Members.at(4);
            std::string bundle = platform::ReadWholeFile(s.site.DiskPath(s.BundlePath()));
            bundle[member.Offset + at] ^= 0x55;
            s.site.PublishRaw(s.BundlePath(), bundle);
        };
    };
    const Case cases[] = {
        {"index bundles as published", nullptr, files, 1, 1, 0, 0},
        {"a member that is no index", changeMember(0), files, 1, 1, 1, 0},
        // A byte of its first chunk's hash: the index reads, and that chunk no longer checks.
        {"a member that reads and lies", changeMember(chunks::PackIndexHeaderSize + 16), files, 1, 1, 1, 0},
        {"an index the list does not vouch for",
         [](PatchSite& s) { s.list.IndexBundles = chunks::Sha256Hex("another index"); }, files, 0, 0, files, 0},
        {"no index", [](PatchSite& s) { s.site.Withdraw(s.IndexPath()); }, files, 1, 0, files, 0},
        {"no bundle", [](PatchSite& s) { s.site.Withdraw(s.BundlePath()); }, files, 1, 1, files, 0},
        // The packs' ranges fail as well: the archives, as without index bundles.
        {"a server that ignores ranges", [](PatchSite& s) { s.site.Server().HonourRanges(false); }, files, 1, 1,
         files, files},
        {"seven old copies", nullptr, 7, 0, 0, 7, 0},
        {"eight old copies", nullptr, 8, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchSite s(files);
        ASSERT_EQ(1u, s.bundles.Bundles);
        ASSERT_EQ(files, s.bundles.Members);
        const std::string bundlePath = s.BundlePath();
        if (c.damage)
            c.damage(s);
        s.site.PublishList(s.list.Text());
        TempDir game;
        for (size_t i = 0; i < files; ++i)
            game.Write(ReplaceAll(SmallPath(i), "\\", "/"), i < c.oldCopies ? PatchSite::OldCopy(i) : PatchSite::Contents(i));

        const RunOutcome outcome = RunUpdate(game.Path(), s.site, RunSettings());

        EXPECT_EQ("All the files have been updated", outcome.Status);
        EXPECT_EQ(static_cast<uint32_t>(c.archives), outcome.FellBack);
        EXPECT_EQ(c.archives, s.Archives());
        for (size_t i = 0; i < files; ++i)
            EXPECT_EQ(PatchSite::Contents(i), game.Read(ReplaceAll(SmallPath(i), "\\", "/"))) << SmallPath(i);
        if (s.list.IndexBundles == s.bundles.IndexDigest)
            EXPECT_EQ(c.indexRequests, s.site.Requests(s.IndexPath()));
        else
            EXPECT_EQ(1, s.site.Requests("packs/" + chunks::BundleIndexFileName(s.list.IndexBundles)));
        EXPECT_EQ(c.rangeRequests, s.site.Requests(bundlePath));
        EXPECT_EQ(c.ownIndexes, s.OwnIndexes());
        // No pack bundles: each file's changed chunk comes from its own pack.
        for (size_t i = 0; i < c.oldCopies; ++i)
            EXPECT_LE(1, s.site.Requests(s.site.PackPath(SmallPath(i)))) << SmallPath(i);
    }
}

