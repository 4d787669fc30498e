// The self-update where the batch is written and handed to the system. This system cannot run
// a batch file, so the swap itself is seen under Windows only.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RecordingView.h"
#include "tests/support/ScopedCurrentDir.h"
#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"

using namespace testing_support;

namespace {
// Two different contents, so that reading a file shows which build it holds.
const std::string OldProgram = "updater program, build 1";
const std::string NewProgram = "updater program, build 2";
}  // namespace

TEST(UpdateSelf, CheckedNewProgramGetsTheBatch) {
    UpdateSite site;
    site.Publish("torvane-updater.exe", NewProgram);
    TempDir game;
    game.Write("torvane-updater.exe", OldProgram);
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    worker.GameDir = game.Path();
    worker.BaseUrl = site.BaseUrl();
    {
        // The current directory is the game folder only for this call, because the batch renames
        // and starts the program by its bare name.
        ScopedCurrentDir inGame(game.Path());
        worker.UpdateSelf(site.Entry("torvane-updater.exe"));
    }

    EXPECT_EQ(worker.Status, "");
    EXPECT_EQ(game.Read("torvane-updater.exe"), OldProgram);
    EXPECT_EQ(game.Read("torvane-updater.exe.New"), NewProgram);
    // Path() ends with a separator; dropping it gives the folder that the batch joins with "\\" in
    // its absolute paths.
    std::string dir = game.Path();
    dir.pop_back();
    EXPECT_EQ(game.Read("Update.bat"),
              "@echo off\r\n"
              "taskkill /PID " + std::to_string(getpid()) + " /F\r\n"
              "ping 127.0.0.1 -n 3 > nul\r\n"
              "del \"" + dir + "\\files.lst\"\r\n"
              "del \"" + dir + "\\torvane-updater.exe\"\r\n"
              "rename \"torvane-updater.exe.New\" \"torvane-updater.exe\"\r\n"
              "start \"\" \"torvane-updater.exe\" --self-updated\r\n"
              "del \"Update.bat\"\r\n");
    // The archive is gone, and no list was written, because only UpdateSelf ran.
    EXPECT_EQ(FilesBelow(game.Path()),
              (std::vector<std::string>{"Update.bat", "torvane-updater.exe", "torvane-updater.exe.New"}));
}

// The run replaces the updater first and carries on with the game files until the batch
// stops it.
TEST(UpdateRun, SelfUpdateComesBeforeTheGameFiles) {
    UpdateSite site;
    site.Publish("updater.exe", NewProgram);
    site.Publish("system\\l2.exe", "l2 program");
    ListText list;
    list.Self = {site.Entry("updater.exe")};
    list.Critical = {site.Entry("system\\l2.exe")};
    site.PublishList(list.Text());
    TempDir game;
    game.Write("updater.exe", OldProgram);

    RunSettings settings;
    const RunOutcome run = RunUpdate(game.Path(), site, settings);

    EXPECT_EQ(run.Status, "All the files have been updated");
    EXPECT_EQ(game.Read("updater.exe.New"), NewProgram);
    EXPECT_TRUE(game.Exists("Update.bat"));
    EXPECT_EQ(game.Read("system/l2.exe"), "l2 program");
    // A single archive request shows the updater was fetched once, before the game files, and not
    // fetched again later in the run.
    EXPECT_EQ(site.ArchiveRequests("updater.exe"), 1);
}

TEST(UpdateRun, HeadlessRunNeverReplacesItself) {
    UpdateSite site;
    site.Publish("updater.exe", NewProgram);
    ListText list;
    list.Self = {site.Entry("updater.exe")};
    site.PublishList(list.Text());
    TempDir game;

    RunSettings settings;
    // With self-update off, the run skips the Self entry entirely: it makes no request, sets no
    // status and writes no .New file.
    settings.SelfUpdateAllowed = false;
    const RunOutcome run = RunUpdate(game.Path(), site, settings);

    EXPECT_EQ(run.Status, "");
    EXPECT_EQ(site.ArchiveRequests("updater.exe"), 0);
    // The run's table of the list it applied, and nothing else.
    EXPECT_EQ(FilesBelow(game.Path()), std::vector<std::string>{"torvane.files"});
}
