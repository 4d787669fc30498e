#include "tools/update/TerminalView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "tests/tools/CapturedOutput.h"
#include "tools/common/Format.h"
#include "tools/common/LiveLine.h"
#include "tools/update/ProgressLine.h"
#include "tools/update/RunSummary.h"

namespace {

void PlayARun(TerminalView& view) {
    view.LockButtons();
    view.ShowStatus("Downloading updates list");
    view.SetFileProgress(300);
    view.ShowStatus("");
    view.ShowStatus("Checking files");
    view.SetGaugeMax(1, 1);
    view.ShowStatus("Checking system\\l2.exe");
    view.SetTotalProgress(1);
    view.ShowStatus("");
    view.SetGaugeMax(1, 0);
    view.ShowStatus("Downloading system\\l2.exe");
    view.SetGaugeMax(0, 4174);
    view.SetFileProgress(2048);
    view.ShowStatus("Extracting system\\l2.exe");
    view.SetGaugeMax(0, 4174);  // the archive's size, again, for the extraction
    view.SetFileProgress(0);
    view.SetTotalProgress(1);
    view.SetTotalProgress(0);
    view.ShowStatus("All the files have been updated");
    view.UpdateRevision("3");
    view.ShowStatus("All the files have been updated");
    view.UnlockButtons();
}

// Without a terminal the run's steps are lines; each file's own steps only when asked for
// (--verbose): a log of a big update is not a line per file.
TEST(TerminalViewTest, WithoutATerminalTheRunsStepsAreLinesAndEachFileOnlyWhenAsked) {
    const struct {
        bool eachFile;
        const char* text;
    } cases[] = {
        {false,
         "Downloading updates list\n"
         "Checking files\n"
         "All the files have been updated\n"
         "Installed revision is now 3\n"
         "All the files have been updated\n"},
        {true,
         "Downloading updates list\n"
         "Checking files\n"
         "Checking system\\l2.exe\n"
         "Downloading system\\l2.exe\n"
         "Extracting system\\l2.exe\n"
         "All the files have been updated\n"
         "Installed revision is now 3\n"
         "All the files have been updated\n"},
    };
    for (const auto& c : cases) {
        CapturedOutput out;
        TerminalView view(out.File(), false, 80);
        view.PrintEachFile(c.eachFile);
        PlayARun(view);
        view.Finish();
        EXPECT_EQ(out.Text(), c.text);
        EXPECT_EQ(view.Status(), "All the files have been updated");
        EXPECT_EQ(view.FilesFetched(), 1u);
        EXPECT_EQ(view.BytesFetched(), 4174u);
        EXPECT_EQ(view.Revision(), "3");
    }
}

TEST(TerminalViewTest, AFileWhoseDownloadFailedIsNotCountedAsFetched) {
    CapturedOutput out;
    TerminalView view(out.File(), false, 80);
    view.ShowStatus("Downloading updates list");
    view.ShowStatus("Downloading system\\l2.exe");
    view.SetGaugeMax(0, 4174);  // the listed size; then the server answers 404
    view.ShowStatus("Downloading maps\\a.unr");
    view.SetGaugeMax(0, 300);
    view.ShowStatus("Extracting maps\\a.unr");
    view.SetGaugeMax(0, 310);  // the archive as it came
    view.ShowStatus("Update Failed");
    EXPECT_EQ(view.FilesFetched(), 1u);
    EXPECT_EQ(view.BytesFetched(), 310u);
}

TEST(TerminalViewTest, GaugesBehaveAsTheWindowsDo) {
    CapturedOutput out;
    TerminalView view(out.File(), false, 80);
    view.SetGaugeMax(1, 10);
    view.SetTotalProgress(15);
    EXPECT_EQ(view.TotalGauge().Progress(), 10);
    view.SetGaugeMax(1, 4);
    EXPECT_EQ(view.TotalGauge().Progress(), 4);
    EXPECT_EQ(view.FileGauge().MaxValue(), 100);  // untouched, as in a new window
    EXPECT_THROW(view.SetGaugeMax(0, -1), std::invalid_argument);
}

// The downloads as the command-line downloaders show theirs: the share of all the bytes, bytes
// done of bytes to do, speed and time left, then what is done to which file.
TEST(TerminalViewTest, OnATerminalTheDownloadsShowBytesSpeedAndTimeLeft) {
    CapturedOutput out;
    std::chrono::steady_clock::time_point now{};
    TerminalView view(out.File(), true, 101, [&now] { return now; });
    view.ShowStatus("Checking system\\l2.exe");
    view.QueueBytes(10240);
    view.ShowStatus("Downloading maps\\a.unr");
    view.SetGaugeMax(0, 4096);
    now += std::chrono::seconds(1);
    view.SetFileProgress(1024);
    now += std::chrono::seconds(1);
    view.SetFileProgress(3072);
    EXPECT_EQ(view.LiveText(),
              "[##-------]  30%     3.0 KiB /   10.0 KiB     1.5 KiB/s     4.7 s left  Downloading maps\\a.unr");
    view.Finish("torvane-update: 1 file updated, 4.0 KiB downloaded in 2.0 s");
    const std::string text = out.Text();
    // The last line says what the run came to, not what the bars were at.
    EXPECT_EQ(text.substr(text.rfind('\r') + 1), "torvane-update: 1 file updated, 4.0 KiB downloaded in 2.0 s" +
                                                     std::string(100 - 59, ' ') + "\n");
}

// The checks and the downloads count different things: the share shown only ever grows, a
// file that failed counts as done, and the run's own resets of the gauges change nothing.
TEST(TerminalViewTest, TheTotalNeverGoesBack) {
    CapturedOutput out;
    TerminalView view(out.File(), true, 80);
    std::vector<double> shown;
    const auto step = [&](const std::function<void()>& action) {
        action();
        shown.push_back(view.ShownFraction());
    };
    step([&] { view.ShowStatus("Checking files"); });
    step([&] { view.SetGaugeMax(1, 2); });
    step([&] { view.SetTotalProgress(2); });
    step([&] { view.ShowStatus(""); });
    step([&] { view.SetGaugeMax(1, 2); });
    step([&] { view.QueueBytes(1000); });
    step([&] { view.ShowStatus("Downloading a.dat"); });
    step([&] { view.SetGaugeMax(0, 500); });
    step([&] { view.SetFileProgress(200); });
    step([&] { view.SetFileProgress(0); });  // the server sent the whole file after all
    step([&] { view.ShowStatus("Extracting a.dat"); });
    step([&] { view.SetGaugeMax(0, 520); });
    step([&] { view.SetFileProgress(100); });
    step([&] { view.SetTotalProgress(1); });
    step([&] { view.ShowStatus("Downloading b.dat"); });  // its download fails: no progress
    step([&] { view.SetGaugeMax(0, 300); });
    step([&] { view.SetTotalProgress(2); });
    step([&] { view.ShowStatus("Downloading c.dat"); });
    step([&] { view.SetGaugeMax(0, 200); });
    step([&] { view.SetFileProgress(100); });
    EXPECT_EQ(view.BytesDone(), 900u);
    step([&] { view.SetTotalProgress(0); });
    step([&] { view.ShowStatus("Update Failed"); });
    EXPECT_EQ(view.BytesDone(), 1000u);
    EXPECT_EQ(view.BytesToDo(), 1000u);
    EXPECT_DOUBLE_EQ(shown.back(), 1.0);
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GE(shown[i], shown[i - 1]) << "step " << i;
}

// From 40 columns on the bytes and the time left stay, the bar shrinks, and the name goes
// before they do; every field has a fixed width, so that the bar keeps its width and the
// fields their places whatever the numbers.
TEST(TerminalViewTest, EveryWidthFromFortyColumnsHoldsTheLine) {
    const std::string status = "Downloading system\\textures\\very_long_texture_package_name_for_the_elves.utx";
    DownloadProgress progress;
    progress.Fraction = 0.45;
    progress.Done = 36u << 20;
    progress.ToDo = 80u << 20;
    progress.BytesPerSecond = 2.1 * (1 << 20);
    progress.SecondsLeft = 21;
    progress.Status = status;
    struct Case { size_t width; const char* line; };
    const Case cases[] = {
        {39, "[####-------]   36.0 MiB    21.0 s left"},
        {49, "[###-----]   36.0 MiB /   80.0 MiB    21.0 s left"},
        {59, "[#####-------]  45%    36.0 MiB /   80.0 MiB    21.0 s left"},
        {79, "[###-----]   36.0 MiB /   80.0 MiB    21.0 s left  Downloading syst...elves.utx"},
        {99, "[###-----]  45%    36.0 MiB /   80.0 MiB     2.1 MiB/s    21.0 s left  Downloading syst...elves.utx"},
        {119, "[#########-----------]  45%    36.0 MiB /   80.0 MiB     2.1 MiB/s    21.0 s left  "
              "Downloading system\\..._the_elves.utx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RenderDownloadLine(progress, c.width), c.line) << c.width;
    // Other numbers, as many digits fewer as can be: the same bar, the same places.
    DownloadProgress early = progress;
    early.Fraction = 0.01;
    early.Done = 5;
    early.BytesPerSecond = -1;
    early.SecondsLeft = -1;
    for (size_t width = 39; width <= 200; ++width) {
        SCOPED_TRACE(width);
        const std::string line = RenderDownloadLine(progress, width);
        const std::string other = RenderDownloadLine(early, width);
        EXPECT_LE(line.size(), width) << line;
        EXPECT_LE(other.size(), width) << other;
        EXPECT_EQ(line.find(']'), other.find(']')) << line << "\n" << other;
        EXPECT_EQ(line.find(" left"), other.find(" left")) << line << "\n" << other;
        EXPECT_NE(line.find("[#"), std::string::npos) << line;
        EXPECT_NE(line.find("36.0 MiB"), std::string::npos) << line;
        EXPECT_NE(line.find("21.0 s left"), std::string::npos) << line;
        if (width >= 79) {
            EXPECT_NE(line.find("elves.utx"), std::string::npos) << line;  // the name's end
            EXPECT_NE(line.find("Downloading sys"), std::string::npos) << line;  // and its start
        }
    }
    EXPECT_EQ(RenderDownloadLine(progress, 200).find("..."), std::string::npos) << "cut though it fits";
}

// With packs a file fetches only the chunks its old copy lacks: the line counts what the run
// fetches, not the archives' sizes the file gauge follows.
TEST(TerminalViewTest, TheTotalIsWhatTheRunFetches) {
    CapturedOutput out;
    std::chrono::steady_clock::time_point now{};
    TerminalView::Fetches fetched;
    TerminalView view(out.File(), true, 101, [&now] { return now; });
    view.FollowFetches([&fetched] { return fetched; });
    view.QueueBytes(10u << 20);  // the listed archives
    view.ShowStatus("Downloading big.dat");
    view.SetGaugeMax(0, 10 << 20);
    fetched.Replanned = -(8 << 20);  // its plan: 2 MiB of chunks
    now += std::chrono::seconds(1);
    fetched.Received = 1 << 20;
    view.SetFileProgress(5 << 20);  // half the plan, on the archive's scale
    EXPECT_EQ(view.BytesToDo(), 2u << 20);
    EXPECT_EQ(view.BytesDone(), 1u << 20);
    EXPECT_DOUBLE_EQ(view.ShownFraction(), 0.5);
    EXPECT_NE(view.LiveText().find(" 50%     1.0 MiB /    2.0 MiB     1.0 MiB/s     1.0 s left"), std::string::npos)
        << view.LiveText();
    // A pack that failed: its archive comes after all.
    fetched.Replanned = 1 << 20;
    view.Tick();
    EXPECT_EQ(view.BytesToDo(), 11u << 20);
    EXPECT_DOUBLE_EQ(view.ShownFraction(), 0.5) << "the share shown never goes back";
}

TEST(TerminalViewTest, ElidedInTheMiddle) {
    struct Case { const char* text; size_t width; const char* elided; };
    const Case cases[] = {
        {"system\\l2.exe", 40, "system\\l2.exe"},
        {"system\\l2.exe", 13, "system\\l2.exe"},
        {"system\\l2.exe", 12, "sys...l2.exe"},
        {"abcdefghij", 7, "a...hij"},
        {"abcdefghij", 8, "a...ghij"},
        {"abcdefghij", 3, "hij"},
        {"abcdefghij", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tools::ElideMiddle(c.text, c.width), c.elided) << c.text << " in " << c.width;
}

TEST(TerminalViewTest, TheLastLineSaysWhatHappened) {
    const auto end = [](size_t files, uint64_t bytes, double seconds, const std::string& status) {
        RunEnd e;
        e.FilesUpdated = files;
        e.BytesDownloaded = bytes;
        e.Seconds = seconds;
        e.Status = status;
        return e;
    };
    RunEnd failed = end(2, 100, 3, "Update Failed");
    failed.Reasons = {"HTTP status 404: http://h/a.dat.bz2", "HTTP status 404: http://h/b.dat.bz2"};
    RunEnd refused = end(0, 0, 1, "Update Failed");
    refused.ListRefused = "the update list's signature: it does not hold";
    RunEnd stopped = end(1, 2048, 0.5, "Downloading a.dat");
    stopped.Interrupted = true;
    RunEnd patched = end(2, 300 << 10, 1.5, "All the files have been updated");
    patched.UsedPacks = true;
    patched.BytesReused = 40u << 20;
    patched.FellBack = 1;
    struct Case { RunEnd end; const char* line; };
    const Case cases[] = {
        {end(12, 80u << 20, 38.2, "All the files have been updated"), "12 files updated, 80.0 MiB downloaded in 38 s"},
        {end(1, 4096, 0.44, "All the files have been updated"), "1 file updated, 4.0 KiB downloaded in 0.4 s"},
        {end(3, 1 << 20, 65, "All the files have been updated"), "3 files updated, 1.0 MiB downloaded in 1:05"},
        {end(0, 0, 2.5, ""), "Everything is up to date (checked in 2.5 s)"},
        {failed, "Update Failed: HTTP status 404: http://h/a.dat.bz2 (and 1 more)"},
        {end(0, 0, 1, "Update Failed"), "Update Failed"},
        {refused, "Nothing was updated: the update list's signature: it does not hold"},
        {stopped, "Interrupted: 1 file updated, 2.0 KiB downloaded in 0.5 s"},
        {patched,
         "2 files updated in 1.5 s: 300.0 KiB downloaded, 40.0 MiB reused from local files, 1 file fell back to archives"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SummaryLine(c.end), c.line);
}

TEST(TerminalViewTest, OnATerminalTheRevisionIsPrintedAboveTheLiveLine) {
    CapturedOutput out;
    TerminalView view(out.File(), true, 40);
    view.ShowStatus("Checking files");
    view.UpdateRevision("7");
    view.Finish();
    const std::string text = out.Text();
    EXPECT_NE(text.find("\rInstalled revision is now 7" + std::string(39 - 27, ' ') + "\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

// --verbose on a terminal: each step a line of its own above the live line.
TEST(TerminalViewTest, OnATerminalEachFileIsALineWhenAsked) {
    for (const bool eachFile : {false, true}) {
        CapturedOutput out;
        TerminalView view(out.File(), true, 40);
        view.PrintEachFile(eachFile);
        view.ShowStatus("Checking files");
        view.ShowStatus("Downloading a.dat");
        view.Finish();
        const std::string text = out.Text();
        // The live line, drawn last, shows the file either way.
        EXPECT_EQ(text.find("Checking files\n") != std::string::npos, eachFile)
            << text;
        const size_t first = text.find("\rDownloading a.dat" + std::string(39 - 17, ' '));
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find("\rDownloading a.dat", first + 1) != std::string::npos, eachFile) << text;
    }
}

// Each failure once: none twice, none that the list's refusal names, none that the last line
// on the same terminal told.
TEST(TerminalViewTest, EachFailureIsPrintedOnce) {
    RunEnd failed;
    failed.Status = "Update Failed";
    failed.Reasons = {"HTTP status 404: http://h/a.dat.bz2", "HTTP status 404: http://h/b.dat.bz2",
                      "HTTP status 404: http://h/a.dat.bz2"};
    RunEnd unsigned_ = failed;
    unsigned_.Reasons = {"HTTP status 404: http://h/files.lst.bz2.minisig", "HTTP status 404: http://m/files.lst.bz2"};
    unsigned_.ListRefused = NotSignedRefusal("the update list's signature: http://h/files.lst.bz2.minisig cannot be fetched",
                                             unsigned_.Reasons, true);
    RunEnd stopped;
    stopped.Status = "Update Failed";
    stopped.FatalError = "a size that is no number";
    const struct {
        RunEnd end;
        bool told;
        std::vector<std::string> lines;
    } cases[] = {
        {failed, false, {"failed: HTTP status 404: http://h/a.dat.bz2", "failed: HTTP status 404: http://h/b.dat.bz2"}},
        {failed, true, {"failed: HTTP status 404: http://h/b.dat.bz2"}},
        {unsigned_, false,
         {"failed: HTTP status 404: http://m/files.lst.bz2",
          "nothing was updated: the site is not signed: http://h/files.lst.bz2.minisig does not exist (HTTP status "
          "404); publish with --sign, or run without --public-key"}},
        {unsigned_, true, {"failed: HTTP status 404: http://m/files.lst.bz2"}},
        {stopped, false, {"the run stopped: a size that is no number"}},
        {stopped, true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorLines(c.end, c.told), c.lines) << c.told << " " << c.end.Reasons.size();
    EXPECT_EQ(NotSignedRefusal("the update list's signature: it does not hold", unsigned_.Reasons, true),
              "the update list's signature: it does not hold");
}

}  // namespace
