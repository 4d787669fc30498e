// The file check over a temporary game folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RecordingView.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkerThread.h"
#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"
#include "tests/support/QueuedLines.h"

using testing_support::QueuedLines;
using testing_support::RecordingView;
using testing_support::RunOnWorkerThread;
using testing_support::TempDir;

namespace {

// Digests are written in lower-case hex. The upper-case copy below is the same digest, and the
// check never counts it as a match.
const std::string AlphaMd5 = "2c1743a391305fbf367df8e4f069f9f9";  // "alpha"
const std::string BetaMd5 = "987bcab01b929eb2c07877b224215c92";   // "beta"
const std::string AlphaMd5Upper = "2C1743A391305FBF367DF8E4F069F9F9";

using Lines = std::vector<std::string>;

// One check: the list lines given, the lines expected in the queue afterwards, and the view calls
// expected in order.
struct CheckCase {
    const char* name;
    Lines lines;
    Lines queued;
    Lines steps;
};

class CheckFilesTest : public ::testing::Test {
protected:
    // Both files hold "alpha", so entries listing AlphaMd5 for them match and are not queued.
    void SetUp() override {
        game.Write("system/alpha.txt", "alpha");
        game.Write("top.txt", "alpha");
    }

    TempDir game;
};

}  // namespace

// The total gauge maximum is the line count minus one, and progress is set to each line's index
// before that line is checked. For three lines the maximum is 2 and progress runs 0, 1, 2, then
// returns to 0 as the status clears. A lone "FAIL" or an empty list makes no view calls at all.
TEST_F(CheckFilesTest, QueuesMissingAndDifferentFilesInListOrder) {
    const CheckCase cases[] = {
        {"equal digest",
         {"system\\alpha.txt|" + AlphaMd5 + "|5"},
         {},
         {"ShowStatus(Checking files)", "SetGaugeMax(1, 0)", "SetTotalProgress(0)", "ShowStatus(Checking system\\alpha.txt)",
          "SetTotalProgress(0)", "ShowStatus()"}},
        {"missing file",
         {"system\\gone.dat|" + AlphaMd5 + "|5"},
         {"system\\gone.dat|" + AlphaMd5 + "|5"},
         {"ShowStatus(Checking files)", "SetGaugeMax(1, 0)", "SetTotalProgress(0)", "ShowStatus(Checking system\\gone.dat)",
          "SetTotalProgress(0)", "ShowStatus()"}},
        {"different digest",
         {"top.txt|" + BetaMd5 + "|4"},
         {"top.txt|" + BetaMd5 + "|4"},
         {"ShowStatus(Checking files)", "SetGaugeMax(1, 0)", "SetTotalProgress(0)", "ShowStatus(Checking top.txt)",
          "SetTotalProgress(0)", "ShowStatus()"}},
        {"upper-case digest never matches",
         {"top.txt|" + AlphaMd5Upper + "|5"},
         {"top.txt|" + AlphaMd5Upper + "|5"},
         {"ShowStatus(Checking files)", "SetGaugeMax(1, 0)", "SetTotalProgress(0)", "ShowStatus(Checking top.txt)",
          "SetTotalProgress(0)", "ShowStatus()"}},
        {"a folder where the file should be",
         {"system|" + AlphaMd5 + "|5"},
         {"system|" + AlphaMd5 + "|5"},
         {"ShowStatus(Checking files)", "SetGaugeMax(1, 0)", "SetTotalProgress(0)", "ShowStatus(Checking system)",
          "SetTotalProgress(0)", "ShowStatus()"}},
        {"three lines",
         {"top.txt|" + AlphaMd5 + "|5", "new\\file.bin|" + BetaMd5 + "|9", "system\\alpha.txt|" + BetaMd5 + "|4"},
         {"new\\file.bin|" + BetaMd5 + "|9", "system\\alpha.txt|" + BetaMd5 + "|4"},
         {"ShowStatus(Checking files)", "SetGaugeMax(1, 2)", "SetTotalProgress(0)", "ShowStatus(Checking top.txt)",
          "SetTotalProgress(1)", "ShowStatus(Checking new\\file.bin)", "SetTotalProgress(2)",
          "ShowStatus(Checking system\\alpha.txt)", "SetTotalProgress(0)", "ShowStatus()"}},
        {"the same file twice is queued twice",
         {"top.txt|" + BetaMd5 + "|4", "top.txt|" + BetaMd5 + "|4"},
         {"top.txt|" + BetaMd5 + "|4", "top.txt|" + BetaMd5 + "|4"},
         {"ShowStatus(Checking files)", "SetGaugeMax(1, 1)", "SetTotalProgress(0)", "ShowStatus(Checking top.txt)",
          "SetTotalProgress(1)", "ShowStatus(Checking top.txt)", "SetTotalProgress(0)", "ShowStatus()"}},
        {"a section that reads as FAIL", {"FAIL"}, {}, {}},
        {"no lines", {}, {}, {}},
    };
    for (const CheckCase& c : cases) {
        RecordingView view;
        QueuedMailbox mailbox;
        GFilesThread worker(view, mailbox);
        worker.GameDir = game.Path();
        RunOnWorkerThread(mailbox, [&] { worker.CheckFiles(c.lines); });
        EXPECT_EQ(QueuedLines(worker.Queue), c.queued) << c.name;
        EXPECT_EQ(view.Steps(), c.steps) << c.name;
        // Every view call during the check is expected to be counted as made on the expected
        // thread.
        EXPECT_EQ(view.OffThreadCalls(), 0) << c.name;
    }
}

TEST_F(CheckFilesTest, AppendsToWhatIsQueuedAlready) {
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    worker.GameDir = game.Path();
    // A queue filled beforehand is kept, and CheckFiles adds its own entries after it.
    worker.Queue = {ReadListedFile("critical.dat|" + AlphaMd5 + "|1")};
    RunOnWorkerThread(mailbox, [&] { worker.CheckFiles({"gone.txt|" + AlphaMd5 + "|1"}); });
    EXPECT_EQ(QueuedLines(worker.Queue), (Lines{"critical.dat|" + AlphaMd5 + "|1", "gone.txt|" + AlphaMd5 + "|1"}));
}

TEST_F(CheckFilesTest, FailLeavesStatusAndQueueUntouched) {
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    worker.GameDir = game.Path();
    worker.Status = "Hosts file chamged";
    worker.Queue = {ReadListedFile("top.txt|" + BetaMd5 + "|4")};
    RunOnWorkerThread(mailbox, [&] {
        // Shows the preset status first, so a check that cleared or replaced it would show up in
        // both the status and the recorded steps.
        worker.ShowStatus();
        worker.CheckFiles({"FAIL"});
    });
    EXPECT_EQ(worker.Status, "Hosts file chamged");
    EXPECT_EQ(view.Status(), "Hosts file chamged");
    EXPECT_EQ(QueuedLines(worker.Queue), Lines{"top.txt|" + BetaMd5 + "|4"});
    EXPECT_EQ(view.Steps(), Lines{"ShowStatus(Hosts file chamged)"});
}

TEST_F(CheckFilesTest, ATerminateRequestSkipsTheCheck) {
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    worker.GameDir = game.Path();
    // Terminate is requested before the check starts, so the check does nothing: no queue entries
    // and no view calls.
    worker.Terminate();
    RunOnWorkerThread(mailbox, [&] { worker.CheckFiles({"gone.txt|" + AlphaMd5 + "|1"}); });
    EXPECT_TRUE(worker.Queue.empty());
    EXPECT_TRUE(view.Steps().empty());
}

TEST_F(CheckFilesTest, AfterTheCheckTheTotalGaugeIsBackAtZeroAndTheStatusEmpty) {
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    worker.GameDir = game.Path();
    // None of a, b or c exist. Only the gauges matter here: a total maximum of 2 for three lines,
    // progress back at 0, and the file gauge maximum at 100.
    RunOnWorkerThread(mailbox, [&] { worker.CheckFiles({"a|" + AlphaMd5 + "|1", "b|" + AlphaMd5 + "|1", "c|" + AlphaMd5 + "|1"}); });
    EXPECT_EQ(view.TotalGauge().MaxValue(), 2);
    EXPECT_EQ(view.TotalGauge().Progress(), 0);
    EXPECT_EQ(view.Status(), "");
    EXPECT_EQ(view.FileGauge().MaxValue(), 100);
}

TEST_F(CheckFilesTest, AnEntryWithoutThreeFieldsIsAnError) {
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    worker.GameDir = game.Path();
    // An entry with two fields throws out of RunOnWorkerThread before anything is queued.
    EXPECT_THROW(RunOnWorkerThread(mailbox, [&] { worker.CheckFiles({"top.txt|" + AlphaMd5}); }), std::runtime_error);
    EXPECT_TRUE(worker.Queue.empty());
}

namespace {

// One check of lines with GameDir set to folder.
Lines QueuedBy(const std::string& folder, const Lines& lines) {
    // A fresh view, mailbox and worker each call, so no queue or gauge state carries over between
    // lines.
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    worker.GameDir = folder;
    RunOnWorkerThread(mailbox, [&] { worker.CheckFiles(lines); });
    return QueuedLines(worker.Queue);
}

}  // namespace

TEST(CheckFilesRefusal, UnsafePathsAreQueuedWithoutLookingAtTheFile) {
    // Every one of these names a file that exists and matches its listed digest, outside the
    // game folder or behind a name Windows reads otherwise: a check that fingerprinted it would
    // leave it unqueued, and the run would end as if all were well.
    TempDir root;
    root.Write("outside.txt", "alpha");
    root.Write("game/system/alpha.txt", "alpha");
    root.Write("game/system/a.torvane-part", "alpha");
    // The game folder path ends in a separator.
    const std::string gameDir = root / "game/";
    // Parent steps with either separator, an absolute path, a trailing dot, a trailing blank, a
    // working-file suffix, a "." step and a doubled separator. Each one is expected back in the
    // queue exactly as listed.
    const Lines unsafe = {
        "..\\outside.txt|" + AlphaMd5 + "|5",
        "system\\..\\..\\outside.txt|" + AlphaMd5 + "|5",
        "system/../../outside.txt|" + AlphaMd5 + "|5",
        root.Path() + "outside.txt|" + AlphaMd5 + "|5",
        "system\\alpha.txt.|" + AlphaMd5 + "|5",
        "system\\alpha.txt |" + AlphaMd5 + "|5",
        "system\\a.torvane-part|" + AlphaMd5 + "|5",
        "system\\.\\alpha.txt|" + AlphaMd5 + "|5",
        "system\\\\alpha.txt|" + AlphaMd5 + "|5",
    };
    for (const std::string& line : unsafe)
        EXPECT_EQ(QueuedBy(gameDir, {line}), Lines{line}) << line;
    // The same file under its plain name is left alone.
    EXPECT_EQ(QueuedBy(gameDir, {"system\\alpha.txt|" + AlphaMd5 + "|5"}), Lines{});
}

// The whole run: a list entry that leads out of the game folder to a file that happens to match
// its digest still ends the run as failed, and that file is neither read for the check nor
// written.
TEST(CheckFilesRefusal, AnEscapingEntryEndsTheRunAsFailed) {
    using namespace testing_support;
    TempDir root;
    root.Write("outside.txt", "alpha");
    root.Write("game/top.txt", "alpha");
    UpdateSite site;
    ListText list;
    list.Critical = {"..\\outside.txt|" + AlphaMd5 + "|5", "top.txt|" + AlphaMd5 + "|5"};
    site.PublishList(list.Text());

    // A whole update run against a test site with the default settings.
    const RunOutcome run = RunUpdate(root / "game", site, RunSettings());

    // top.txt matches and stays off the queue; only the escaping entry remains.
    EXPECT_EQ(run.Queue, Lines{"..\\outside.txt|" + AlphaMd5 + "|5"});
    EXPECT_EQ(run.Status, "Update Failed");
    EXPECT_EQ(root.Read("outside.txt"), "alpha");
    // No archive is requested for the outside file.
    EXPECT_EQ(site.Server().Requests("/outside.txt.bz2"), 0);
}

// A run that was killed or crashed leaves working files beside listed files; the next run's
// check removes those it cannot use, and keeps a part it can continue.
TEST(CheckFilesLeftovers, TheCheckSweepsWorkingFilesWithoutAResumeRecord) {
    using namespace testing_support;
    TempDir game;
    UpdateSite site;
    site.Publish("up.dat", "alpha");
    site.Publish("broken.dat", "the new broken.dat");
    site.Publish("resumable.dat", "the new resumable.dat");
    site.Publish("named.dat", "alpha");
    // Withdrawing the archive makes broken.dat fail to fetch.
    site.Withdraw("broken.dat.bz2");  // the run ends at it: nothing after it is fetched
    game.Write("up.dat", "alpha");
    game.Write("up.dat.torvane-part", "half unpacked by a run that was killed");
    game.Write("system/deep.dat.torvane-part", "half unpacked");
    game.Write("broken.dat", "old");
    game.Write("broken.dat.bz2", "half an archive without its record");
    game.Write("resumable.dat", "old");
    game.Write("resumable.dat.bz2", "half an archive");
    game.Write("resumable.dat.bz2.torvane-resume", "its record");
    game.Write("named.dat", "alpha");
    game.Write("named.dat.bz2", "a game file that happens to be named like an archive");
    ListText list;
    list.Critical = {site.Entry("up.dat"), site.Entry("named.dat"), site.Entry("broken.dat"), site.Entry("resumable.dat"),
                     "system\\deep.dat|" + AlphaMd5 + "|5"};
    site.PublishList(list.Text());
    // Over one connection nothing after the failing file is even asked for.
    RunSettings settings;
    // With one connection, files are fetched one after another, so after broken.dat fails,
    // resumable.dat is never requested.
    settings.Connections = 1;

    const RunOutcome run = RunUpdate(game.Path(), site, settings);

    EXPECT_EQ(run.Status, "Update Failed");
    // A .torvane-part goes even beside an up-to-date file. The only .bz2 removed is beside
    // broken.dat, which is out of date and has no resume record. named.dat.bz2 stays beside its
    // up-to-date file, and resumable.dat keeps its archive and record.
    EXPECT_EQ(FilesBelow(game.Path()),
              (std::vector<std::string>{"broken.dat", "named.dat", "named.dat.bz2", "resumable.dat", "resumable.dat.bz2",
                                        "resumable.dat.bz2.torvane-resume", "up.dat"}));
    // The kept archive is neither rewritten nor truncated.
    EXPECT_EQ(game.Read("resumable.dat.bz2"), "half an archive");
    EXPECT_EQ(site.ArchiveRequests("resumable.dat"), 0);
}
