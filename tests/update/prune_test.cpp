// Pruning: a list that says "Prune|1" has the files it drops removed, once the run brought the
// folder to it, and only those the table of the list before still vouches for.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"
#include "update/run/KeptTable.h"

using namespace testing_support;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char Updated[] = "All the files have been updated";

// Revision 6 names kept, dropped and edited files; revision 7 only the kept one and a new one.
struct Site {
    UpdateSite site;
    TempDir game;

    Site() {
        site.Publish("system\\kept.dat", "kept by both lists");
        site.Publish("system\\dropped.dat", "dropped by the second list");
        site.Publish("edited.dat", "dropped too, but the player edits it");
        site.Publish("system\\new.dat", "new in the second list");
        ListText first;
        first.Rev = "6";
        first.Critical = {site.Entry("system\\kept.dat")};
        first.Normal = {site.Entry("system\\dropped.dat"), site.Entry("edited.dat")};
        site.PublishList(first.Text());
    }
    void PublishSecond(bool prune, bool withNewFile = true) {
        ListText second;
        second.Rev = "7";
        second.Prune = prune;
        second.Critical = {site.Entry("system\\kept.dat")};
        if (withNewFile)
            second.Normal = {site.Entry("system\\new.dat")};
        site.PublishList(second.Text());
    }
    RunOutcome Run(int32_t revision, int32_t backup = 0) const {
        RunSettings settings;
        settings.Revision = revision;
        settings.CreateBackup = backup;
        settings.PrepareWorker = [](GFilesThread& worker) { worker.KeepRunLog = true; };
        return RunUpdate(game.Path(), site, settings);
    }
    std::map<std::string, std::string> Folder() const { return GameFiles(game.Path()); }
};

}  // namespace

TEST(Prune, RemovesOnlyTheDroppedFilesTheTableStillVouchesFor) {
    struct Case {
        const char* name;
        bool prune;                            // the second list says "Prune|1"
        std::function<void(Site&)> before;     // what happens between the two runs
        int32_t backup;                        // CreateBackup of the second run
        bool failing;                          // the second run fails
        bool droppedRemoved;                   // system/dropped.dat goes
    };
    const Case cases[] = {
        {"dropped and unchanged", true, nullptr, 0, false, true},
        {"no Prune|1", false, nullptr, 0, false, false},
        {"no table", true, [](Site& s) { std::filesystem::remove(s.game / KeptTableFile); }, 0, false, false},
        {"a damaged table", true, [](Site& s) { s.game.Write(KeptTableFile, "torvane.files|1\r\nnot an entry\r\n"); },
         0, false, false},
        {"backups on", true, nullptr, 1, false, true},
        {"a run that fails", true, [](Site& s) { s.site.Withdraw("system/new.dat.bz2"); }, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site s;
        ASSERT_EQ(s.Run(5).Status, Updated);
        ASSERT_TRUE(s.game.Exists(KeptTableFile));
        // The player's own: an edit of a listed file and a file no list ever named.
        s.game.Write("edited.dat", "the player's own edit");
        s.game.Write("screenshots/shot1.bmp", "a screenshot");
        s.PublishSecond(c.prune);
        if (c.before)
            c.before(s);

        const RunOutcome outcome = s.Run(6, c.backup);
        EXPECT_EQ(outcome.Status, c.failing ? GFilesThread::UpdateFailed : Updated);
        std::map<std::string, std::string> expected = {
            {"edited.dat", "the player's own edit"},
            {"screenshots/shot1.bmp", "a screenshot"},
            {"system/kept.dat", "kept by both lists"},
        };
        if (!c.failing)
            expected["system/new.dat"] = "new in the second list";
        if (!c.droppedRemoved)
            expected["system/dropped.dat"] = "dropped by the second list";
        if (c.backup == 1 && c.droppedRemoved)
            expected["backup/system/dropped.dat"] = "dropped by the second list";
        EXPECT_EQ(s.Folder(), expected);
        const std::string log = s.game.Read("torvane.log");
        EXPECT_EQ(Contains(log, "removed: system\\dropped.dat\r\n"), c.droppedRemoved) << log;
        EXPECT_FALSE(Contains(log, "removed: edited.dat")) << log;
    }
}

// The table the pruning goes by is the one of the list last applied: a run after a failed one
// still removes what the list the folder was brought to named and the newer one drops.
TEST(Prune, GoesByTheTableOfTheLastListApplied) {
    Site s;
    ASSERT_EQ(s.Run(5).Status, Updated);
    s.PublishSecond(true);
    s.site.Withdraw("system/new.dat.bz2");
    ASSERT_EQ(s.Run(6).Status, GFilesThread::UpdateFailed);
    EXPECT_TRUE(s.game.Exists("system/dropped.dat"));

    s.site.Publish("system\\new.dat", "new in the second list");
    s.PublishSecond(true);
    EXPECT_EQ(s.Run(6, 0).Status, Updated);
    EXPECT_FALSE(s.game.Exists("system/dropped.dat"));
    EXPECT_FALSE(s.game.Exists("edited.dat")) << "unchanged since the table: it goes too";
    EXPECT_EQ(s.game.Read("system/new.dat"), "new in the second list");
}

// Whatever a table says, nothing outside the game folder and none of the run's own files is
// removed: a table that names one is damaged, and no table.
TEST(Prune, NeverTouchesWhatTheListRulesRefuse) {
    Site s;
    TempDir outside;
    outside.Write("victim.dat", "not the game's");
    // The outside folder's name, as seen from the game folder beside it.
    std::string name = outside.Path();
    name.pop_back();
    name = name.substr(name.find_last_of("/\\") + 1);
    s.game.Write("torvane.state", "rev|5\n");
    const std::vector<std::string> planted = {
        "..\\" + name + "\\victim.dat|" + Md5Hex("not the game's") + "|1",
        "torvane.state|" + Md5Hex("rev|5\n") + "|1",
    };
    for (const std::string& line : planted) {
        SCOPED_TRACE(line);
        s.game.Write(KeptTableFile, "torvane.files|1\r\n" + line + "\r\n");
        s.PublishSecond(true, false);
        EXPECT_NE(s.Run(6).Status, GFilesThread::UpdateFailed);
        EXPECT_EQ(outside.Read("victim.dat"), "not the game's");
        EXPECT_EQ(s.game.Read("torvane.state"), "rev|5\n");
        EXPECT_TRUE(Contains(s.game.Read("torvane.log"), "is damaged: line 2 names")) << s.game.Read("torvane.log");
    }
}
