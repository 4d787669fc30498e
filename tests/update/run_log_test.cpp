// "torvane.log": what a run records for the player and the server's support, bounded, and
// without secrets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"
#include "update/run/RunLog.h"

using namespace testing_support;

namespace {

// Counts matches that do not overlap, because each search resumes past the whole previous match:
// "aa" occurs once in "aaa". Both helpers serve only the log checks below.
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The size check comes first so that text.size() - end.size() cannot wrap around when the text is
// shorter than the ending.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Each of lines is in log, one after the other.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
    // Each search starts where the previous line was found, so the lines must appear in the given
    // order. Text between them is allowed.
    size_t previous = 0;
    for (const std::string& line : lines) {
        const size_t at = log.find(line, previous);
        // ASSERT_NE leaves only this helper on failure. The calling test goes on, but the failure
        // is still recorded.
        ASSERT_NE(at, std::string::npos) << line << " after byte " << previous << " of\n" << log;
        previous = at;
    }
}

// Turns the worker's log on, with a fixed heading and a clock that never moves, so headings in
// torvane.log can be matched exactly. The limits are captured by value, so each prepared worker
// gets its own copy.
RunSettings Logged(RunLog::Limits limits = RunLog::Limits()) {
    RunSettings settings;
    settings.PrepareWorker = [limits](GFilesThread& worker) {
        worker.KeepRunLog = true;
        worker.RunLogHeading = "test run";
        worker.RunLogLimits = limits;
        // This fixed second is the one whose UTC text TimesAreUtc checks. The heading the
        // failed-run test expects is built from it.
        worker.UnixNow = [] { return int64_t{1797469323}; };
    };
    return settings;
}

}  // namespace

// LoggedText drops the user and password before the host, and any query or fragment. It stops at a
// space or a quote, so text around an address is kept unchanged.
TEST(RunLog, UrlsLoseCredentialsAndQueries) {
    struct Case { const char* text; const char* logged; };
    const Case cases[] = {
        {"base URL: http://127.0.0.1:8080/updater/", "base URL: http://127.0.0.1:8080/updater/"},
        {"HTTP status 404: http://h/a/b.dat.bz2", "HTTP status 404: http://h/a/b.dat.bz2"},
        {"http://player:secret@h:81/updater/files.lst.bz2", "http://h:81/updater/files.lst.bz2"},
        {"https://h/p/files.lst.bz2?token=abc123 cut short", "https://h/p/files.lst.bz2 cut short"},
        {"\"http://u:p@h/x?k=v\" and https://h2/y#part", "\"http://h/x\" and https://h2/y"},
        {"no address here", "no address here"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoggedText(c.text), c.logged) << c.text;
}

// The case with -1 shows negative seconds count back before the epoch instead of wrapping.
// 951782400 checks that a leap day is formatted correctly.
TEST(RunLog, TimesAreUtc) {
    struct Case { int64_t seconds; const char* text; };
    const Case cases[] = {
        {0, "1970-01-01 00:00:00 UTC"},
        {951782400, "2000-02-29 00:00:00 UTC"},
        {1797469323, "2026-12-17 01:02:03 UTC"},
        {-1, "1969-12-31 23:59:59 UTC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UtcTime(c.seconds), c.text);
}

TEST(RunLog, KeepsTheNewestRunsThatFit) {
    // The runs are 9, 10 and 11 bytes long, 30 in all, and each starts with "== ". A run is only
    // ever kept whole.
    const std::string runs = "== a\r\nx\r\n== b\r\nyy\r\n== c\r\nzzz\r\n";
    struct Case { size_t kept; uint64_t bytes; const char* left; };
    // Runs are taken from the newest backwards while they fit. With 21 bytes, c (11) plus b (10)
    // fits exactly. With 11, only c fits. With 10, even c does not fit, so nothing is left.
    // Keeping zero runs also leaves nothing.
    const Case cases[] = {
        {5, 1000, "== a\r\nx\r\n== b\r\nyy\r\n== c\r\nzzz\r\n"},
        {2, 1000, "== b\r\nyy\r\n== c\r\nzzz\r\n"},
        {5, 21, "== b\r\nyy\r\n== c\r\nzzz\r\n"},
        {5, 11, "== c\r\nzzz\r\n"},
        {5, 10, ""},
        {0, 1000, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeptRuns(runs, c.kept, c.bytes), c.left) << c.kept << " runs, " << c.bytes << " bytes";
    // What came before the first heading is no run; a run cut off in its last line gets its end.
    EXPECT_EQ(KeptRuns("stray\r\n== a\r\nhalf a li", 5, 1000), "== a\r\nhalf a li\r\n");
}

// gone.dat is listed with a real hash, but its archive is withdrawn, so the server answers 404 for
// it. a.dat still downloads.
TEST(RunLog, AFailedRunSaysWhatFailedAndWhy) {
    UpdateSite site;
    site.Publish("a.dat", "new a");
    site.Publish("gone.dat", "never served");
    site.Withdraw("gone.dat.bz2");
    ListText list;
    list.Critical = {site.Entry("a.dat"), site.Entry("gone.dat")};
    site.PublishList(list.Text());
    TempDir game;

    // The folder starts empty, so every listed file is new to it.
    const RunOutcome run = RunUpdate(game.Path(), site, Logged());

    ASSERT_EQ(run.Status, "Update Failed");
    const std::string log = game.Read("torvane.log");
    const std::vector<std::string> lines = {
        "== 2026-12-17 01:02:03 UTC test run\r\n",
        "base URL: " + site.BaseUrl() + "\r\n",
        "signature: not checked: this program has no public key for the list\r\n",
        // The folder had no a.dat: it was added, not replaced.
        "added: a.dat\r\n",
        "failed: HTTP status 404: " + site.BaseUrl() + "gone.dat.bz2\r\n",
        "status: Update Failed\r\n",
    };
    // The list has no signature and the run has no public key, so the log records the check as
    // skipped rather than failed.
    ExpectInOrder(log, lines);
    // The window's texts are the same as without a log.
    EXPECT_EQ(run.Status, "Update Failed");
}

// The refused host never serves files.lst.bz2, so the failed line ends with that address and the
// status follows it at once.
TEST(RunLog, AnUnreachableServerAndAnUpToDateFolder) {
    TempDir game;
    const RunOutcome refused = RunUpdateAt(game.Path(), RefusedBaseUrl(), Logged());
    ASSERT_EQ(refused.Status, "Update Failed");
    std::string log = game.Read("torvane.log");
    EXPECT_NE(log.find("failed: "), std::string::npos) << log;
    EXPECT_NE(log.find("/files.lst.bz2\r\nstatus: Update Failed\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("status: Update Failed\r\n"), std::string::npos) << log;

    UpdateSite site;
    site.Publish("a.dat", "a");
    ListText list;
    list.Critical = {site.Entry("a.dat")};
    site.PublishList(list.Text());
    // The folder already holds the listed bytes, so the second run downloads nothing and its
    // window status is empty.
    game.Write("a.dat", "a");
    ASSERT_EQ(RunUpdate(game.Path(), site, Logged()).Status, "");
    log = game.Read("torvane.log");
    // The second run is added to the same torvane.log, so the file now holds two headings.
    EXPECT_EQ(Count(log, "== "), 2u) << log;
    EXPECT_TRUE(EndsWith(log, "status: up to date, nothing to download\r\n")) << log;
}

TEST(RunLog, NeverHoldsThePasswordOfTheBaseUrl) {
    UpdateSite site;
    site.PublishList(ListText().Text());
    std::string url = site.BaseUrl();
    // Adds a user and password just after "://". The log must show the base URL with both of them
    // removed.
    url.replace(url.find("://") + 3, 0, "player:hunter2@");
    TempDir game;
    RunUpdateAt(game.Path(), url, Logged());
    const std::string log = game.Read("torvane.log");
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    EXPECT_EQ(log.find("player"), std::string::npos) << log;
    EXPECT_NE(log.find("base URL: " + site.BaseUrl()), std::string::npos) << log;
}

// Publishes count files the game folder has older copies of.
void PublishChanged(UpdateSite& site, TempDir& game, int count) {
    // The long folder name makes every per-file line large, so the log limits are reached after
    // few files.
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i) {
        const std::string name = "folder-with-a-long-name/file-" + std::to_string(i) + ".dat";
        site.Publish(name, "x");
        entries.push_back(site.Entry(name));
        // Writing "old" bytes makes each file count as replaced, not added.
        game.Write(name, "old");
    }
    ListText list;
    list.Critical = entries;
    site.PublishList(list.Text());
}

TEST(RunLog, KeepsTheLastRunsOnly) {
    RunLog::Limits limits;
    limits.KeptRuns = 3;
    limits.MaxBytes = 4096;
    UpdateSite site;
    TempDir game;
    // Each run republishes the same names with the game folder reset to old bytes, so each run has
    // work to log.
    for (int run = 0; run < 5; ++run) {
        PublishChanged(site, game, 5);
        ASSERT_EQ(RunUpdate(game.Path(), site, Logged(limits)).Status, "All the files have been updated");
        const std::string log = game.Read("torvane.log");
        // The number of headings grows to KeptRuns and then stays there. The log must still begin
        // with a heading, which shows that trimming cuts only at run boundaries.
        EXPECT_EQ(Count(log, "== 2026"), static_cast<size_t>(std::min(run + 1, 3))) << log;
        EXPECT_EQ(log.compare(0, 3, "== "), 0) << log;
    }
}

TEST(RunLog, ARunTooLongForTheLogKeepsItsStatus) {
    RunLog::Limits limits;
    // Sixty long lines cannot fit in 1500 bytes. The run is shortened with a marker line, yet its
    // status line still closes the log.
    limits.MaxBytes = 1500;
    UpdateSite site;
    TempDir game;
    // The second pass starts with a full log already on disk. The older run must make room, and
    // the file must stay within the bound.
    for (int run = 0; run < 2; ++run) {
        PublishChanged(site, game, 60);
        ASSERT_EQ(RunUpdate(game.Path(), site, Logged(limits)).Status, "All the files have been updated");
        const std::string log = game.Read("torvane.log");
        EXPECT_LE(log.size(), limits.MaxBytes);
        EXPECT_NE(log.find("(the rest of this run is left out: the log is full)\r\n"), std::string::npos) << log;
        EXPECT_TRUE(EndsWith(log, "status: All the files have been updated\r\n")) << log;
    }
}

TEST(RunLog, NamesTheMirrorThatServedAndTheHostLeftOut) {
    UpdateSite site;
    site.Publish("a.dat", "from the mirror");
    ListText list;
    list.Critical = {site.Entry("a.dat")};
    site.PublishList(list.Text());
    TempDir game;
    RunSettings settings = Logged();
    // Keeps the logging setup and adds one mirror on top of it. The [&] lambda refers to locals
    // that stay alive until RunUpdateAt returns.
    const auto logged = settings.PrepareWorker;
    settings.PrepareWorker = [&](GFilesThread& worker) {
        logged(worker);
        worker.Mirrors = {site.BaseUrl()};
    };

    const std::string refused = RefusedBaseUrl();
    // The primary host refuses connections, so a.dat can only come from the mirror. The log has to
    // name both the mirror that served and the host it stopped asking.
    const RunOutcome run = RunUpdateAt(game.Path(), refused, settings);

    ASSERT_EQ(run.Status, "All the files have been updated");
    const std::string log = game.Read("torvane.log");
    const std::vector<std::string> lines = {
        "base URL: " + refused,
        "mirror: " + site.BaseUrl() + "\r\n",
        "served by: " + site.BaseUrl() + "\r\n",
        // The folder had no a.dat: it was added, not replaced.
        "added: a.dat\r\n",
        "not asked again in this run (no answer or out of time): " + refused,
        "status: All the files have been updated\r\n",
    };
    ExpectInOrder(log, lines);
}

// A big update tells its first files one by one and the rest as counts per folder; its
// failures (up to a bound, then how many were left out) and its status always find room, even
// in a log too small for the files alone.
TEST(RunLog, ABigUpdateKeepsRoomForItsFailuresAndItsStatus) {
    struct Case {
        const char* name;
        // Each file goes to folder i % 3, so the log reports three folder counts.
        int files;        // spread over three folders
        int withdrawn;    // of them, the ones whose archive is no bzip2: each fails, the run goes on
        uint64_t maxBytes;
        size_t failureLines;  // "failed: " lines expected
        const char* leftOut;  // the line telling the failures left out, or nullptr
    };
    const Case cases[] = {
        {"thousands of files, a small log", 2500, 3, 8192, 3, nullptr},
    };
    const char* const folders[] = {"art/", "maps/", "sound/"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        TempDir game;
        std::vector<std::string> entries;
        for (int i = 0; i < c.files; ++i) {
            const std::string name = folders[i % 3] + std::string("f") + std::to_string(i) + ".dat";
            site.Publish(name, "x");
            entries.push_back(site.Entry(name));
            game.Write(name, "old");
            // The garbled files are spaced files / withdrawn apart. For 2500 and 3 the step is
            // 833, so i = 0, 833 and 1666 are picked. i = 2499 would give 2499 / 833 = 3 and is
            // excluded.
            if (i % (c.files / c.withdrawn) == 0 && i / (c.files / c.withdrawn) < c.withdrawn)
                site.Garble(name + ".bz2");
        }
        ListText list;
        list.Critical = entries;
        site.PublishList(list.Text());
        RunLog::Limits limits;
        limits.MaxBytes = c.maxBytes;

        // Garbled archives fail their files, but the run goes on with the others and ends as
        // failed.
        ASSERT_EQ(RunUpdate(game.Path(), site, Logged(limits)).Status, "Update Failed");
        const std::string log = game.Read("torvane.log");
        EXPECT_LE(log.size(), c.maxBytes);
        // Only the first PerFileLines replaced files get a line of their own, in the form
        // "replaced: name".
        EXPECT_LE(Count(log, "replaced: "), RunLog::PerFileLines);
        EXPECT_EQ(Count(log, "failed: "), c.failureLines) << log;
        if (c.leftOut)
            EXPECT_NE(log.find(c.leftOut), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("failures left out"), std::string::npos) << log;
        // Every file replaced is told, by name or in its folder's count.
        uint64_t counted = 0;
        // "\r\nreplaced " has no colon, so it finds only the per-folder count lines, never the
        // per-file ones. Its 11 characters are skipped to reach the number. The commas from
        // WithThousands are dropped before it is parsed.
        for (size_t at = log.find("\r\nreplaced "); at != std::string::npos; at = log.find("\r\nreplaced ", at + 2)) {
            std::string number;
            for (size_t i = at + 11; i < log.size() && (std::isdigit(static_cast<unsigned char>(log[i])) || log[i] == ','); ++i)
                if (log[i] != ',')
                    number += log[i];
            counted += number.empty() ? 0 : std::stoull(number);
        }
        // Every file that did not fail is counted once: either by name in the first PerFileLines
        // lines, or in a folder count.
        EXPECT_EQ(counted, static_cast<uint64_t>(c.files - c.withdrawn) - RunLog::PerFileLines) << log;
        EXPECT_TRUE(EndsWith(log, "status: Update Failed\r\n")) << log;
    }
}

// Drives RunLog directly: Open with the path, time, heading and limits, then Failed for each
// failure. Ended writes the status before Close.
TEST(RunLog, FailuresPastTheBoundAreCounted) {
    TempDir game;
    RunLog log;
    log.Open(game / RunLog::FileName, 1797469323, "test run", RunLog::Limits());
    for (size_t i = 0; i < RunLog::MaxFailureLines + 50; ++i)
        log.Failed("HTTP status 404: http://127.0.0.1/updater/f" + std::to_string(i) + ".dat.bz2");
    log.Ended("Update Failed");
    log.Close();
    const std::string text = game.Read(RunLog::FileName);
    // Only MaxFailureLines failures are written, and the 50 beyond the bound become one count line
    // placed before the status.
    EXPECT_EQ(Count(text, "failed: "), RunLog::MaxFailureLines) << text;
    ExpectInOrder(text, {"failed: HTTP status 404: http://127.0.0.1/updater/f0.dat.bz2\r\n",
                         "(50 more failures left out)\r\n", "status: Update Failed\r\n"});
}

TEST(RunLog, CountsReadWithThousands) {
    struct Case { uint64_t number; const char* text; };
    // Groups of three digits are set off from the right, so 100000 becomes "100,000" and numbers
    // under 1000 get no comma.
    const Case cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {100000, "100,000"}};
    for (const Case& c : cases)
        EXPECT_EQ(WithThousands(c.number), c.text);
}
