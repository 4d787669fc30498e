// One run at a time in a game folder: a second run waits for the first, and gives up with the
// reason, touching nothing, when the first holds on.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "platform/RunLock.h"
#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

const std::string L2 = "system\\l2.exe";

// Every file and its bytes; the lock file only by name, since Windows lets nobody read it while
// it is held.
std::map<std::string, std::string> Snapshot(const TempDir& game) {
    std::map<std::string, std::string> files;
    for (const std::string& path : FilesBelow(game.Path()))
        files[path] = path == "torvane.lock" ? "" : game.Read(path);
    return files;
}

TEST(RunLock, ASecondHolderWaitsThenGivesUpNamingTheFile) {
    TempDir folder;
    const std::string path = folder / "torvane.lock";
    {
        const platform::RunLock held(path, 0ms);
        try {
            const platform::RunLock second(path, 100ms);
            ADD_FAILURE() << "a second lock was taken";
        } catch (const platform::LockBusy& busy) {
            EXPECT_NE(std::string(busy.what()).find(path), std::string::npos) << busy.what();
        }
    }
    // Let go, the lock is free again, and no file stays behind.
    { const platform::RunLock again(path, 0ms); }
    EXPECT_EQ(FilesBelow(folder.Path()), std::vector<std::string>{});
}

TEST(RunLock, AWaitingHolderGetsTheLockOnceItIsReleased) {
    TempDir folder;
    const std::string path = folder / "torvane.lock";
    auto held = std::make_unique<platform::RunLock>(path, 0ms);
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        const platform::RunLock mine(path, 60s);
        taken = true;
    });
    // However long this lasts, the waiter cannot have the lock while it is held.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(taken);
    held.reset();
    waiter.join();
    EXPECT_TRUE(taken);
}

TEST(RunLock, ARunOnABusyFolderFailsAndTouchesNothing) {
    UpdateSite site;
    site.Publish(L2, "l2 program, new build");
    ListText text;
    text.Critical = {site.Entry(L2)};
    site.PublishList(text.Text());
    TempDir game;
    game.Write("system/l2.exe", "l2 program, old build");
    RunSettings settings;
    settings.PrepareWorker = [](GFilesThread& worker) { worker.LockWait = 100ms; };
    {
        const platform::RunLock otherRun(game / "torvane.lock", 0ms);
        const auto before = Snapshot(game);
        const RunOutcome busy = RunUpdate(game.Path(), site, settings);
        EXPECT_EQ(busy.Status, "Update Failed");
        EXPECT_NE(busy.FatalError.find("another update run is using this game folder"), std::string::npos)
            << busy.FatalError;
        EXPECT_NE(busy.FatalError.find("torvane.lock"), std::string::npos) << busy.FatalError;
        EXPECT_FALSE(busy.ButtonsLocked);
        EXPECT_EQ(Snapshot(game), before);
        EXPECT_EQ(site.Requests("files.lst.bz2"), 0);
    }
    const RunOutcome free = RunUpdate(game.Path(), site, settings);
    EXPECT_EQ(free.Status, "All the files have been updated");
    EXPECT_EQ(free.FatalError, "");
    EXPECT_EQ(game.Read("system/l2.exe"), "l2 program, new build");
    EXPECT_EQ(FilesBelow(game.Path()), (std::vector<std::string>{"system/l2.exe", "torvane.files"}));
}

}  // namespace
