/*
 * Tests the publisher's console output. Without a terminal, ConsoleProgress writes one line per
 * event; on a terminal it redraws a live bar within the given column count. ProgressLine and
 * PackLine build the bar text for a width and drop whole fields as it narrows. Summary and
 * DryRunReport print the closing report lines. CapturedOutput supplies the FILE handles, so each
 * test reads back exactly what was written.
 */
#include "tools/publish/ConsoleProgress.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/tools/CapturedOutput.h"

namespace {

// The summary shared by several tests: 3 files of 3072 bytes, one compressed from 1024 to 100
// bytes, 2 kept, 1 removed, and Rev 4 with the list written. The expected "3.0 KiB" and "1.0 KiB
// -> 100 B" come from these numbers.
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
    // Without a terminal Advance prints nothing, so only Compressed and Removed appear before the
    // summary.
    progress.Advance(0, 3, 0, 3072);
    progress.Compressed("system\\l2.exe", 1024, 100);
    progress.Removed("old\\gone.txt");
    // Warnings go to the error stream after a "warning:" prefix.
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
    // IndexWritten is unset here, so the news page line must not appear.
    EXPECT_EQ(text.find("index.html"), std::string::npos);
    EXPECT_EQ(err.Text(), "torvane-publish: warning: my docs/a.txt: contains a blank\n");
}

TEST(ConsoleProgressTest, OnATerminalABarShowsFilesBytesRateAndTimeLeft) {
    CapturedOutput out, err;
    publish::ConsoleProgress progress(out.File(), err.File(), true, 120);
    // 1 MiB of 4 fills a quarter of the 16-cell bar: 4 hashes and 12 dashes.
    progress.Advance(1, 4, 1 << 20, 4 << 20);
    std::string text = out.Text();
    EXPECT_EQ(text.rfind("\r[####------------] 1/4 files  1.0 MiB / 4.0 MiB  ", 0), 0u) << text;
    EXPECT_NE(text.find(" left"), std::string::npos) << text;
    progress.Compressed("a.txt", 10, 5);  // the bar says enough
    progress.Advance(4, 4, 4 << 20, 4 << 20);
    progress.Summary(ASummary(), "/srv/out");
    text = out.Text();
    EXPECT_EQ(text.find("compressed a.txt"), std::string::npos);
    // The last carriage return starts the final redraw. It must show a full bar and "done", and
    // the summary follows on a new line.
    const size_t last = text.rfind('\r');
    const std::string full = "\r[################] 4/4 files  4.0 MiB / 4.0 MiB  ";
    EXPECT_EQ(text.substr(last, full.size()), full);
    EXPECT_NE(text.find("done", last), std::string::npos);
    EXPECT_NE(text.find("\ntorvane-publish: 3 files (3.0 KiB)", last), std::string::npos) << text;
}

// From 40 columns on, the line keeps its bar, the files, the bytes done and the time left.
TEST(ConsoleProgressTest, TheLiveLineFitsNarrowTerminals) {
    const struct {
        size_t width;
        std::string line;
    } cases[] = {
        {119, "[########--------] 10/20 files  1.00 GiB / 2.00 GiB  12.3 MiB/s  1:02:03 left"},
        {79, "[########--------] 10/20 files  1.00 GiB / 2.00 GiB  12.3 MiB/s  1:02:03 left"},
        {59, "[#####-----] 10/20 files  1.00 GiB / 2.00 GiB  1:02:03 left"},
        {49, "[###---] 10/20  1.00 GiB / 2.00 GiB  1:02:03 left"},
        {39, "[###----] 10/20  1.00 GiB  1:02:03 left"},
    };
    for (const auto& c : cases) {
        // 0.5 fills half the bar at each of its lengths.
        const std::string line = publish::ProgressLine(0.5, "10/20", "1.00 GiB", "2.00 GiB", "12.3 MiB/s", "1:02:03 left", c.width);
        EXPECT_EQ(line, c.line) << c.width;
        EXPECT_LE(line.size(), c.width);
    }
    // What the terminal gets: 40 columns, one kept free.
    CapturedOutput out, err;
    publish::ConsoleProgress progress(out.File(), err.File(), true, 40);
    progress.Advance(10, 20, uint64_t(1) << 30, uint64_t(2) << 30);
    const std::string text = out.Text();
    // With 40 columns the output is a leading carriage return plus a 39-character line.
    EXPECT_EQ(text.size(), 1u + 39u) << text;
    EXPECT_NE(text.find(" 10/20  1.00 GiB  "), std::string::npos) << text;
    EXPECT_NE(text.find(" left"), std::string::npos) << text;
}

TEST(ConsoleProgressTest, TellsWhenItWroteTheNewsPage) {
    CapturedOutput out, err;
    publish::ConsoleProgress progress(out.File(), err.File(), false, 80);
    publish::PublishSummary summary = ASummary();
    // Setting IndexWritten turns on the line naming the news page and the output folder.
    summary.IndexWritten = true;
    progress.Summary(summary, "/srv/out");
    EXPECT_NE(out.Text().find("\ntorvane-publish: wrote a plain index.html (the launcher's news page) into /srv/out\n"),
              std::string::npos);
}

TEST(ConsoleProgressTest, ADryRunListsEachChangeAndSaysNothingWasWritten) {
    publish::PublishPlan changes;
    changes.Added = {"system\\new.dll"};
    changes.Changed = {"system\\l2.exe", "system\\l2.ini"};
    changes.Removed = {"old.txt"};
    // none has no edits and the same Rev before and after, so its report says unchanged. first
    // leaves RevBefore at its default, which the report shows as a new list.
    changes.Kept = 7;
    changes.RevBefore = 3;
    changes.Rev = 4;
    changes.ListChanges = true;
    publish::PublishPlan none;
    none.Kept = 7;
    none.RevBefore = none.Rev = 3;
    publish::PublishPlan first;
    first.Added = {"a.txt"};
    first.Rev = 1;
    first.ListChanges = true;
    const struct {
        publish::PublishPlan plan;
        std::string text;
    } cases[] = {
        {changes, "add    system\\new.dll\nchange system\\l2.exe\nchange system\\l2.ini\nremove old.txt\n"
                  "torvane-publish: dry run: 1 added, 2 changed, 1 removed, 7 kept; files.lst.bz2 Rev 3 -> 4; "
                  "nothing was written\n"},
        {none, "torvane-publish: dry run: 0 added, 0 changed, 0 removed, 7 kept; files.lst.bz2 unchanged (Rev 3); "
               "nothing was written\n"},
        {first, "add    a.txt\ntorvane-publish: dry run: 1 added, 0 changed, 0 removed, 0 kept; files.lst.bz2 new, "
                "Rev 1; nothing was written\n"},
    };
    for (const auto& c : cases) {
        CapturedOutput out, err;
        publish::ConsoleProgress progress(out.File(), err.File(), false, 80);
        progress.DryRunReport(c.plan);
        EXPECT_EQ(out.Text(), c.text);
    }
}

// The packs phase: its rate and time left, and at every width from 20 to 200 columns whole
// fields only, in places that do not move as the numbers grow.
TEST(ConsoleProgressTest, ThePacksLineKeepsWholeFieldsAtEveryWidth) {
    // 12.3 MiB per second as bytes per second; 3723 seconds prints as 1:02:03.
    const double rate = 12.3 * (1 << 20);
    const struct {
        size_t width;
        std::string line;
    } cases[] = {
        {19, " 1:02:03 left"},
        {39, "[---------]   12.3 MiB/s   1:02:03 left"},
        {79, "[-----------] packs   3/120     5.0 MiB / 2.00 GiB    12.3 MiB/s   1:02:03 left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(publish::PackLine(0.025, 3, 120, 5 << 20, uint64_t(2) << 30, rate, 3723, c.width), c.line) << c.width;
    for (size_t columns = 20; columns <= 200; ++columns) {
        SCOPED_TRACE(columns);
        const size_t width = columns - 1;  // LiveLine keeps one free
        const std::string line = publish::PackLine(0.025, 3, 120, 5 << 20, uint64_t(2) << 30, rate, 3723, width);
        // A later state with bigger counts, a rate of 950 KiB/s and 8 seconds left. Its bracket
        // and " left" must stand at the same columns as in the early line.
        const std::string later = publish::PackLine(0.9, 100, 120, uint64_t(1) << 30, uint64_t(2) << 30, 950 << 10, 8, width);
        EXPECT_LE(line.size(), width) << line;
        EXPECT_EQ(line.find(']'), later.find(']')) << line << "\n" << later;
        EXPECT_EQ(line.find(" left"), later.find(" left")) << line << "\n" << later;
        // Each number whole or not at all.
        EXPECT_NE(line.find(" 1:02:03 left"), std::string::npos) << line;
        EXPECT_EQ(line.find("MiB/s") != std::string::npos, line.find("12.3 MiB/s") != std::string::npos) << line;
        EXPECT_EQ(line.find("/120") != std::string::npos, line.find("packs   3/120") != std::string::npos) << line;
        EXPECT_EQ(line.find("GiB") != std::string::npos, line.find("5.0 MiB / 2.00 GiB") != std::string::npos) << line;
        // From 28 columns on, the rate is always shown.
        if (columns >= 28)
            EXPECT_NE(line.find("12.3 MiB/s"), std::string::npos) << line;
        // What the terminal gets: that line, never cut by the live line.
        CapturedOutput out, err;
        publish::ConsoleProgress progress(out.File(), err.File(), true, static_cast<int>(columns));
        // Packing draws the same line live. The output is one carriage return plus exactly the
        // width, padded with spaces.
        progress.Packing(3, 120, 5 << 20, uint64_t(2) << 30);
        const std::string text = out.Text();
        EXPECT_EQ(text.size(), 1 + width) << text;
        const size_t end = text.find_last_not_of(' ');
        // Past the trailing padding, the line ends on a whole field: either the time left or the
        // pack count.
        EXPECT_TRUE(text.compare(end - 3, 4, "left") == 0 || text.compare(end - 3, 4, "/120") == 0) << text;
    }
}

}  // namespace
