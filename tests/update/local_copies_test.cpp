// Whole local files reused: a queued file whose listed digest is that of another local file (one
// the check found up to date, or one the list before named at a path the new list drops) is
// copied from it, checked, and renamed into place; nothing of it is fetched. A copy whose bytes
// are not the listed ones is downloaded instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/NoiseBytes.h"
#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"
#include "update/run/KeptTable.h"

using namespace testing_support;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char Updated[] = "All the files have been updated";

const std::string Texture = NoiseBytes(200000, 7);
const std::string Sound = NoiseBytes(70000, 8);

struct Site {
    UpdateSite site;
    TempDir game;
    bool packs = false;

    // Requests for anything of a list path: its archive, its pack and index.
    int RequestsFor(const std::string& listPath) const {
        int requests = site.ArchiveRequests(listPath);
        if (packs)
            requests += site.Requests(site.PackPath(listPath)) + site.Requests(site.IndexPath(listPath));
        return requests;
    }
    void Publish(const std::string& listPath, const std::string& contents) {
        site.Publish(listPath, contents);
        if (packs)
            site.PublishPack(listPath);
    }
    void PublishList(const std::string& rev, const std::vector<std::string>& critical, const std::vector<std::string>& normal,
                     bool prune) {
        ListText list;
        list.Rev = rev;
        list.Packs = packs;
        list.Prune = prune;
        for (const std::string& path : critical)
            list.Critical.push_back(site.Entry(path));
        for (const std::string& path : normal)
            list.Normal.push_back(site.Entry(path));
        site.PublishList(list.Text());
    }
    RunOutcome Run(int32_t revision) const {
        RunSettings settings;
        settings.Revision = revision;
        settings.PrepareWorker = [](GFilesThread& worker) { worker.KeepRunLog = true; };
        return RunUpdate(game.Path(), site, settings);
    }
    std::map<std::string, std::string> Folder() const { return GameFiles(game.Path()); }
};

}  // namespace

TEST(LocalCopies, ARenamedOrCopiedFileIsCopiedNotFetched) {
    struct Case {
        const char* name;
        bool packs;   // the site has packs
        bool prune;   // the second list says "Prune|1"
        // What the player's folder holds between the runs, after the first.
        std::function<void(Site&)> between;
        std::string copied;      // the run log's "copied:" line; "" when the file is fetched
        std::map<std::string, std::string> after;
    };
    const Case cases[] = {
        {"a rename", false, false, nullptr, "copied: maps\\texture.dat from old\\texture.dat",
         {{"old/texture.dat", Texture}, {"maps/texture.dat", Texture}, {"sound.dat", Sound}}},
        {"a rename, pruned", false, true, nullptr, "copied: maps\\texture.dat from old\\texture.dat",
         {{"maps/texture.dat", Texture}, {"sound.dat", Sound}}},
        {"a rename, from packs", true, true, nullptr, "copied: maps\\texture.dat from old\\texture.dat",
         {{"maps/texture.dat", Texture}, {"sound.dat", Sound}}},
        {"a rename whose old copy the player changed", false, true,
         [](Site& s) { s.game.Write("old/texture.dat", "the player's own texture"); }, "",
         {{"old/texture.dat", "the player's own texture"}, {"maps/texture.dat", Texture}, {"sound.dat", Sound}}},
        {"a rename whose old copy is gone", false, true,
         [](Site& s) { std::filesystem::remove(s.game / "old/texture.dat"); }, "",
         {{"maps/texture.dat", Texture}, {"sound.dat", Sound}}},
        {"a rename with no table", false, true,
         [](Site& s) { std::filesystem::remove(s.game / KeptTableFile); }, "",
         {{"old/texture.dat", Texture}, {"maps/texture.dat", Texture}, {"sound.dat", Sound}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site s;
        s.packs = c.packs;
        s.Publish("old\\texture.dat", Texture);
        s.Publish("sound.dat", Sound);
        s.PublishList("6", {"sound.dat"}, {"old\\texture.dat"}, false);
        ASSERT_EQ(s.Run(5).Status, Updated);
        if (c.between)
            c.between(s);
        s.Publish("maps\\texture.dat", Texture);
        s.PublishList("7", {"sound.dat"}, {"maps\\texture.dat"}, c.prune);
        // A pack is named by its digest: the first run fetched the same one for the old name.
        const int requestsBefore = s.RequestsFor("maps\\texture.dat");

        const RunOutcome outcome = s.Run(6);
        EXPECT_EQ(outcome.Status, Updated);
        EXPECT_EQ(s.Folder(), c.after);
        const std::string log = s.game.Read("torvane.log");
        const bool copied = !c.copied.empty();
        if (copied) {
            EXPECT_TRUE(Contains(log, c.copied + "\r\n")) << log;
        }
        EXPECT_EQ(Contains(log, "\r\ncopied: "), copied) << log;
        EXPECT_EQ(s.RequestsFor("maps\\texture.dat") - requestsBefore, copied ? 0 : 1);
        // The copied bytes count as reused, none as downloaded.
        EXPECT_EQ(outcome.Downloaded, copied ? 0u : (c.packs ? outcome.Downloaded : s.site.ArchiveSize("maps\\texture.dat")));
        if (copied) {
            EXPECT_EQ(outcome.Reused, Texture.size());
        }
    }
}

// A file the check found up to date serves a missing one of the same digest in the same run.
TEST(LocalCopies, AnUpToDateFileIsCopiedForAnotherPathWithItsDigest) {
    Site s;
    s.Publish("sound.dat", Sound);
    s.Publish("copy\\sound.dat", Sound);
    s.Publish("maps\\texture.dat", Texture);
    s.PublishList("6", {"sound.dat", "copy\\sound.dat", "maps\\texture.dat"}, {}, false);
    s.game.Write("sound.dat", Sound);

    RunSettings settings;
    settings.PrepareWorker = [](GFilesThread& worker) { worker.KeepRunLog = true; };
    const RunOutcome outcome = RunUpdate(s.game.Path(), s.site, settings);
    EXPECT_EQ(outcome.Status, Updated);
    EXPECT_EQ(s.Folder(), (std::map<std::string, std::string>{
                              {"sound.dat", Sound}, {"copy/sound.dat", Sound}, {"maps/texture.dat", Texture}}));
    EXPECT_EQ(s.site.ArchiveRequests("copy\\sound.dat"), 0);
    EXPECT_EQ(s.site.ArchiveRequests("maps\\texture.dat"), 1);
    EXPECT_TRUE(Contains(s.game.Read("torvane.log"), "copied: copy\\sound.dat from sound.dat\r\n"));
    // Only the fetched file counts as downloaded, and the view is told of its bytes alone.
    EXPECT_EQ(outcome.Downloaded, s.site.ArchiveSize("maps\\texture.dat"));
    EXPECT_EQ(outcome.Reused, Sound.size());
    const std::vector<std::string> visible = VisibleSteps(outcome.Steps);
    EXPECT_NE(std::find(visible.begin(), visible.end(), Shown("Copying copy\\sound.dat")), visible.end());
    EXPECT_NE(std::find(visible.begin(), visible.end(), Shown("Copied copy\\sound.dat")), visible.end());
    EXPECT_EQ(std::find(visible.begin(), visible.end(), Shown("Extracting copy\\sound.dat")), visible.end());
}

// The source was found up to date, then changed before it was copied: the copy does not match
// its digest and the file is downloaded after all.
TEST(LocalCopies, ASourceWhoseBytesChangedIsDownloadedInstead) {
    Site s;
    s.Publish("sound.dat", Sound);
    s.Publish("copy\\sound.dat", Sound);
    s.Publish("z.dat", "last in the check");
    s.PublishList("6", {"sound.dat", "copy\\sound.dat", "z.dat"}, {}, false);
    s.game.Write("sound.dat", Sound);

    RunSettings settings;
    settings.PrepareWorker = [](GFilesThread& worker) { worker.KeepRunLog = true; };
    // By the last line of the check the first file was fingerprinted: a change now is one the
    // check did not see.
    const std::string game = s.game.Path();
    const RunOutcome outcome = RunUpdate(game, s.site, settings, [&s](RecordingView& view) {
        view.BeforeStep = [&s](const std::string& step) {
            if (step == "ShowStatus(Checking z.dat)")
                s.game.Write("sound.dat", "the player's own sound");
        };
    });
    EXPECT_EQ(outcome.Status, Updated);
    EXPECT_EQ(s.game.Read("copy/sound.dat"), Sound);
    EXPECT_EQ(s.game.Read("sound.dat"), "the player's own sound");
    EXPECT_EQ(s.site.ArchiveRequests("copy\\sound.dat"), 1);
    const std::string log = s.game.Read("torvane.log");
    EXPECT_TRUE(Contains(log, "not copied: copy\\sound.dat from sound.dat: its bytes changed; fetched instead")) << log;
    EXPECT_FALSE(Contains(log, "\r\ncopied: copy\\sound.dat from")) << log;
    EXPECT_EQ(outcome.Reused, 0u);
}
