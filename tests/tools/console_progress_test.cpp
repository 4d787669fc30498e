#include "tools/publish/ConsoleProgress.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/tools/CapturedOutput.h"

namespace {

publish::PublishSummary ASummary() {
    publish::PublishSummary summary;
    summary.Files = 3;
    summary.Bytes = 3072;
    summary.Compressed = 1;
    summary.CompressedBytes = 1024;
    summary.ArchiveBytes = 100;
    summary.Kept = 2;
    summary.Removed = 1;
    summary.Rev = 4;
    summary.ListWritten = true;
    return summary;
}

TEST(ConsoleProgressTest, WithoutATerminalEachArchiveIsALine) {
    CapturedOutput out, err;
    publish::ConsoleProgress progress(out.File(), err.File(), false, 80);
    progress.Advance(0, 3, 0, 3072);
    progress.Compressed("system\\l2.exe", 1024, 100);
    progress.Removed("old\\gone.txt");
    progress.Warning("my docs/a.txt: contains a blank");
    progress.Advance(3, 3, 3072, 3072);
    progress.Summary(ASummary(), "/srv/out");
    const std::string text = out.Text();
    const std::string summary = "torvane-publish: 3 files (3.0 KiB): 1 compressed (1.0 KiB -> 100 B), 2 kept, 1 removed; "
                                "Rev 4, files.lst.bz2 written; ";
    EXPECT_EQ(text.substr(0, text.find(summary)),
              "compressed system\\l2.exe (1.0 KiB -> 100 B)\n"
              "removed the archive of old\\gone.txt\n");
    EXPECT_NE(text.find(summary), std::string::npos) << text;
    EXPECT_EQ(text.find("index.html"), std::string::npos);
    EXPECT_EQ(err.Text(), "torvane-publish: warning: my docs/a.txt: contains a blank\n");
}

TEST(ConsoleProgressTest, OnATerminalABarShowsFilesBytesRateAndTimeLeft) {
    CapturedOutput out, err;
    publish::ConsoleProgress progress(out.File(), err.File(), true, 120);
    progress.Advance(1, 4, 1 << 20, 4 << 20);
    std::string text = out.Text();
    EXPECT_EQ(text.rfind("\r[####------------] 1/4 files  1.0 MiB / 4.0 MiB  ", 0), 0u) << text;
    EXPECT_NE(text.find(" left"), std::string::npos) << text;
    progress.Compressed("a.txt", 10, 5);  // the bar says enough
    progress.Advance(4, 4, 4 << 20, 4 << 20);
    progress.Summary(ASummary(), "/srv/out");
    text = out.Text();
    EXPECT_EQ(text.find("compressed a.txt"), std::string::npos);
    const size_t last = text.rfind('\r');
    const std::string full = "\r[################] 4/4 files  4.0 MiB / 4.0 MiB  ";
    EXPECT_EQ(text.substr(last, full.size()), full);
    EXPECT_NE(text.find("done", last), std::string::npos);
    EXPECT_NE(text.find("\ntorvane-publish: 3 files (3.0 KiB)", last), std::string::npos) << text;
}

TEST(ConsoleProgressTest, TellsWhenItWroteTheNewsPage) {
    CapturedOutput out, err;
    publish::ConsoleProgress progress(out.File(), err.File(), false, 80);
    publish::PublishSummary summary = ASummary();
    summary.IndexWritten = true;
    progress.Summary(summary, "/srv/out");
    EXPECT_NE(out.Text().find("\ntorvane-publish: wrote a plain index.html (the launcher's news page) into /srv/out\n"),
              std::string::npos);
}

}  // namespace
