// The launcher's window fills a fresh folder of many small files from a bundle: the index and
// one range of the bundle, through the Windows HTTP path, instead of a pack per file; and
// patches many files of an old copy with their pack indexes from one range of an index bundle.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launcher/LauncherFixture.h"
#include "tests/launcher/SampleSite.h"

namespace launcher_testing {
namespace {

class BundleWindow : public LauncherTest {
protected:
    SampleSite site;
};

std::string Contents(int i) {
    std::string bytes;
    for (int line = 0; bytes.size() < 30000; ++line)
        bytes += "file " + std::to_string(i) + ", line " + std::to_string(line * (i + 7)) + "\r\n";
    return bytes;
}

TEST_F(BundleWindow, ManySmallFilesComeFromOneRangeOfTheirBundle) {
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        const std::string path = "textures\\t" + std::to_string(10 + i) + ".utx";
        site.Publish(path, Contents(i));
        site.PublishPack(path, Contents(i));
        paths.push_back(path);
    }
    // Not the first member: the range starts inside the bundle.
    const std::vector<std::string> wanted(paths.begin() + 1, paths.end());
    site.Publish("system\\l2.exe", "the game program");
    const auto [bundle, index] = site.PublishBundle(paths);
    site.PublishList(1, {"system\\l2.exe"}, paths);
    site.Server().HonourRanges(true);
    game.Write(paths[0], Contents(0));

    Start(site.BaseUrl());
    ASSERT_TRUE(WaitForRun(1));
    EXPECT_EQ(fMain->Label3.Caption(), "All the files have been updated");
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(game.Read(paths[i]), Contents(i)) << paths[i];
    EXPECT_EQ(site.Server().Requests(index), 1);
    EXPECT_EQ(site.Server().Requests(bundle), 1);
    EXPECT_NE(site.Server().LastRange(bundle).find("bytes="), std::string::npos);
    EXPECT_NE(site.Server().LastRange(bundle), "bytes=0-") << "the first member was not wanted";
    for (const std::string& path : wanted) {
        EXPECT_EQ(site.Server().Requests(site.PackPath(path)), 0) << path;
        EXPECT_EQ(site.Server().Requests(site.ArchivePath(path)), 0) << path;
    }
}

TEST_F(BundleWindow, ManyPatchedFilesTakeTheirPackIndexesFromOneRangeOfAnIndexBundle) {
    std::vector<std::string> paths, wanted;
    for (int i = 0; i < 10; ++i) {
        const std::string path = "maps\\m" + std::to_string(10 + i) + ".unr";
        std::string contents;
        for (int line = 0; contents.size() < 120000; ++line)
            contents += "map " + std::to_string(i) + ", line " + std::to_string(line * (i + 3)) + "\r\n";
        // The old copy: the same but for a stretch in the middle.
        std::string old = contents;
        old.replace(60000, 40, std::string(40, '#'));
        site.Publish(path, contents);
        site.PublishPack(path, contents);
        game.Write(path, old);
        paths.push_back(path);
        wanted.push_back(contents);
    }
    site.Publish("system\\l2.exe", "the game program");
    const auto [bundle, index] = site.PublishBundle(paths, chunks::BundleSet::Indexes);
    site.PublishList(1, {"system\\l2.exe"}, paths);
    site.Server().HonourRanges(true);

    Start(site.BaseUrl());
    ASSERT_TRUE(WaitForRun(1));
    EXPECT_EQ(fMain->Label3.Caption(), "All the files have been updated");
    EXPECT_EQ(site.Server().Requests(index), 1);
    EXPECT_EQ(site.Server().Requests(bundle), 1);
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        EXPECT_EQ(game.Read(path), wanted[i]) << path;
        EXPECT_EQ(site.Server().Requests(site.IndexPath(path)), 0) << path;
        EXPECT_EQ(site.Server().Requests(site.ArchivePath(path)), 0) << path;
        EXPECT_GE(site.Server().Requests(site.PackPath(path)), 1) << path << ": patched from its pack";
    }
}

}  // namespace
}  // namespace launcher_testing
