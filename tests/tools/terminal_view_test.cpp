#include "tools/update/TerminalView.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/tools/CapturedOutput.h"
#include "tools/common/Format.h"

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

TEST(TerminalViewTest, WithoutATerminalEveryStatusIsALine) {
    CapturedOutput out;
    TerminalView view(out.File(), false, 80);
    PlayARun(view);
    view.Finish();
    EXPECT_EQ(out.Text(),
              "Downloading updates list\n"
              "Checking files\n"
              "Checking system\\l2.exe\n"
              "Downloading system\\l2.exe\n"
              "Extracting system\\l2.exe\n"
              "All the files have been updated\n"
              "Installed revision is now 3\n"
              "All the files have been updated\n");
    EXPECT_EQ(view.Status(), "All the files have been updated");
    EXPECT_EQ(view.FilesFetched(), 1u);
    EXPECT_EQ(view.BytesFetched(), 4174u);
    EXPECT_EQ(view.Revision(), "3");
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

TEST(TerminalViewTest, OnATerminalOneLineIsRedrawnWithBothBars) {
    CapturedOutput out;
    TerminalView view(out.File(), true, 100);
    view.SetGaugeMax(1, 4);
    view.SetTotalProgress(2);
    view.SetGaugeMax(0, 200);
    view.SetFileProgress(50);
    view.ShowStatus("Downloading maps\\a.unr");
    view.Finish();
    const std::string text = out.Text();
    const std::string last = text.substr(text.rfind('\r') + 1);
    EXPECT_EQ(last, tools::FitToWidth("Total [######------] 50%  File [###---------] 25%  Downloading maps\\a.unr", 99) + "\n");
    EXPECT_EQ(text.find('\n'), text.size() - 1);  // no line of its own for the status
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

}  // namespace
