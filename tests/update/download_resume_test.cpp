// A queued file's archive that broke off stays, and the next fetch continues it when the
// server still has the same archive and takes ranges; otherwise it starts over.
#include <chrono>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/HttpSession.h"
#include "tests/support/HttpServer.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkerThread.h"
#include "update/fetch/FetchArchive.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"
#include "data/WorkingNames.h"

using testing_support::HttpServer;
using testing_support::NoiseBytes;
using testing_support::RecordingView;
using testing_support::RunOnWorkerThread;
using testing_support::TempDir;
using Fetch = GFilesThread::Fetch;
using Kind = HttpServer::Validator;

namespace {

const std::string Path = "/updater/system/l2.exe.bz2";
const std::string Archive = "system/l2.exe.bz2";
const std::string Record = Archive + ResumeSuffix;
constexpr size_t CutAt = 70000;

class DownloadArchiveTest : public ::testing::Test {
protected:
    Fetch Download(int64_t listedSize) {
        Fetch fetched = Fetch::NotOpened;
        dir.Write("system/.keep", "");
        RunOnWorkerThread(mailbox, [&] { fetched = worker.DownloadArchive(server.BaseUrl() + Path.substr(1), dir / Archive, listedSize); });
        return fetched;
    }
    std::string RecordText(const std::string& validator, size_t size) const {
        return validator + "\r\n" + std::to_string(size) + "\r\n";
    }

    const std::string body = NoiseBytes(200000, 5);
    HttpServer server;
    TempDir dir;
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker{view, mailbox};
};

}  // namespace

TEST_F(DownloadArchiveTest, ABodyCutShortStaysWithItsRecord) {
    server.Serve(Path, body);
    server.CutShortOnce(Path, CutAt);
    EXPECT_EQ(Download(static_cast<int64_t>(body.size())), Fetch::CutShort);
    EXPECT_EQ(dir.Read(Archive), body.substr(0, CutAt));
    EXPECT_EQ(dir.Read(Record), RecordText(server.ValidatorOf(body), body.size()));
    EXPECT_EQ(view.Steps().back(), "SetFileProgress(0)");
    EXPECT_EQ(worker.Value, 0);
}

TEST_F(DownloadArchiveTest, AWholeArchiveLeavesNoRecord) {
    server.Serve(Path, body);
    EXPECT_EQ(Download(static_cast<int64_t>(body.size())), Fetch::Complete);
    EXPECT_EQ(dir.Read(Archive), body);
    EXPECT_FALSE(dir.Exists(Record));
}

// The first fetch breaks off after CutAt bytes; then the second one runs as the case says.
TEST_F(DownloadArchiveTest, TheNextFetchContinuesOrStartsOver) {
    const std::string changed = NoiseBytes(150000, 9);
    struct Case {
        const char* name;
        bool honour;          // the server takes ranges
        Kind kind;            // the validator it sends
        bool changeArchive;   // the server's archive changes between the fetches
        int64_t listedDelta;  // the second fetch's listed size differs by this
        bool resumed;         // only the rest was asked for and taken
        bool rangeAsked;
    };
    const Case cases[] = {
        {"ranges, same archive: continued", true, Kind::ETag, false, 0, true, true},
        {"ranges by date, same archive: continued", true, Kind::LastModified, false, 0, true, true},
        {"a server that ignores ranges: started over", false, Kind::ETag, false, 0, false, true},
        {"another archive (another ETag): started over", true, Kind::ETag, true, 0, false, true},
        {"another archive (another date): started over", true, Kind::LastModified, true, 0, false, true},
        {"the list gives another size: started over", true, Kind::ETag, false, 1, false, false},
        {"no validator came: started over", true, Kind::None, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        HttpServer site;
        site.HonourRanges(c.honour);
        site.SendValidator(c.kind);
        site.Serve(Path, body);
        site.CutShortOnce(Path, CutAt);
        RecordingView steps;
        QueuedMailbox box;
        GFilesThread run(steps, box);
        // The first fetch must break off for good, even where nothing of it can be continued
        // and the session would ask again.
        platform::HttpLimits once;
        once.Tries = 1;
        run.UseHttpLimits(once);
        fresh.Write("system/.keep", "");
        const std::string url = site.BaseUrl() + Path.substr(1);
        Fetch first = Fetch::NotOpened;
        RunOnWorkerThread(box, [&] { first = run.DownloadArchive(url, fresh / Archive, static_cast<int64_t>(body.size())); });
        ASSERT_EQ(first, Fetch::CutShort);
        EXPECT_EQ(fresh.Exists(Record), c.kind != Kind::None);

        const std::string& now = c.changeArchive ? changed : body;
        if (c.changeArchive)
            site.Serve(Path, changed);
        // The bytes on disk are marked: a continued file keeps them, a fresh one does not.
        fresh.Write(Archive, std::string(CutAt, 'Z'));
        Fetch second = Fetch::NotOpened;
        RunOnWorkerThread(box, [&] {
            second = run.DownloadArchive(url, fresh / Archive, static_cast<int64_t>(body.size()) + c.listedDelta);
        });
        EXPECT_EQ(second, Fetch::Complete);
        EXPECT_EQ(fresh.Read(Archive), c.resumed ? std::string(CutAt, 'Z') + body.substr(CutAt) : now);
        EXPECT_EQ(site.LastRange(Path), c.rangeAsked ? "bytes=" + std::to_string(CutAt) + "-" : "");
        EXPECT_FALSE(fresh.Exists(Record));
        EXPECT_EQ(site.Requests(Path), 2);
        EXPECT_EQ(steps.Steps().back(), "SetFileProgress(0)");
    }
}

TEST_F(DownloadArchiveTest, AContinuedFileShowsItsWholeLengthOnTheGauge) {
    server.HonourRanges(true);
    server.Serve(Path, body);
    server.CutShortOnce(Path, CutAt);
    ASSERT_EQ(Download(static_cast<int64_t>(body.size())), Fetch::CutShort);
    view.ClearSteps();
    ASSERT_EQ(Download(static_cast<int64_t>(body.size())), Fetch::Complete);
    const std::vector<std::string> progress = view.StepsStartingWith("SetFileProgress(");
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[progress.size() - 2], "SetFileProgress(" + std::to_string(body.size()) + ")");
    EXPECT_GT(std::stoll(progress.front().substr(16)), static_cast<long long>(CutAt));
}

TEST_F(DownloadArchiveTest, AnErrorAnswerLeavesThePartAndItsRecordAlone) {
    dir.Write(Archive, "part of an archive");
    dir.Write(Record, RecordText("\"v1\"", 5000));
    server.Serve(Path, "gone", 404);
    EXPECT_EQ(Download(5000), Fetch::NotOpened);
    EXPECT_EQ(dir.Read(Archive), "part of an archive");
    EXPECT_EQ(dir.Read(Record), RecordText("\"v1\"", 5000));
}

TEST_F(DownloadArchiveTest, APartLongerThanTheServersArchiveStartsOver) {
    // The record names the server's copy, but the part on disk cannot be a start of it (416).
    const std::string small = "a short archive";
    server.HonourRanges(true);
    server.Serve(Path, small);
    dir.Write(Archive, std::string(100, 'p'));
    dir.Write(Record, RecordText(server.ValidatorOf(small), 5000));
    EXPECT_EQ(Download(5000), Fetch::Complete);
    EXPECT_EQ(dir.Read(Archive), small);
    EXPECT_EQ(server.Requests(Path), 2);
    EXPECT_FALSE(dir.Exists(Record));
}

TEST_F(DownloadArchiveTest, DamagedRecordsStartOver) {
    server.HonourRanges(true);
    server.Serve(Path, body);
    const std::string validator = server.ValidatorOf(body);
    const std::string size = std::to_string(body.size());
    const std::string records[] = {
        validator + "\r\n" + size,           // cut short by a kill
        validator + "\r\n",                  // no size
        "\r\n" + size + "\r\n",              // no validator
        validator + "\r\n" + size + "x\r\n", // not a number
        validator + "\n" + size + "\n",      // not this system's line ends
    };
    for (const std::string& record : records) {
        dir.Write(Archive, body.substr(0, 1000));
        dir.Write(Record, record);
        EXPECT_EQ(Download(static_cast<int64_t>(body.size())), Fetch::Complete) << record;
        EXPECT_EQ(server.LastRange(Path), "") << record;
        EXPECT_EQ(dir.Read(Archive), body) << record;
    }
}

// A part is worth keeping only with the record that lets a later run continue it. A small
// archive gets its record when its body breaks off; a large one as soon as a mebibyte came, so
// that a fetch that stops or is killed on the way still leaves it to be continued.
TEST_F(DownloadArchiveTest, AFetchThatStopsOnTheWayKeepsItsPartOnlyWithARecord) {
    struct Case {
        const char* name;
        size_t size;
        size_t stopAt;
        bool kept;
    };
    const Case cases[] = {
        {"a small archive", 200000, 50000, false},
        {"a large one before a mebibyte came", 3 << 20, 500000, false},
        {"a large one after that", 3 << 20, (3 << 20) / 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string large = NoiseBytes(c.size, 21);
        server.Serve(Path, large);
        bool recordBeforeStop = false;
        view.BeforeStep = [&](const std::string& step) {
            if (step.rfind("SetFileProgress(", 0) != 0)
                return;
            const size_t value = std::stoull(step.substr(16));
            if (value < c.stopAt)
                return;
            recordBeforeStop = dir.Exists(Record);
            throw std::runtime_error("the player stopped the run");
        };
        EXPECT_THROW(Download(static_cast<int64_t>(large.size())), std::runtime_error);
        view.BeforeStep = nullptr;
        EXPECT_EQ(recordBeforeStop, c.kept);
        EXPECT_EQ(dir.Exists(Archive), c.kept);
        EXPECT_EQ(dir.Exists(Record), c.kept);
        if (c.kept) {
            EXPECT_EQ(dir.Read(Record), RecordText(server.ValidatorOf(large), large.size()));
            EXPECT_EQ(large.compare(0, dir.Read(Archive).size(), dir.Read(Archive)), 0);
        }
    }
}

// Without a validator no record can go beside a part, and a part without one could never be
// continued: nothing stays to trouble a later run.
TEST_F(DownloadArchiveTest, ABodyCutShortWithoutAValidatorLeavesNothing) {
    // Nothing of it could be continued: it is asked for again from its start while tries are
    // left, and once none is, nothing of it stays.
    server.SendValidator(Kind::None);
    server.Serve(Path, body);
    struct Case {
        int tries;
        Fetch outcome;
        int requests;  // in all, so far
    };
    const Case cases[] = {{1, Fetch::CutShort, 1}, {3, Fetch::Complete, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tries);
        platform::HttpLimits limits;
        limits.Tries = c.tries;
        limits.FirstWait = std::chrono::milliseconds(1);
        worker.UseHttpLimits(limits);
        server.CutShortOnce(Path, CutAt);
        EXPECT_EQ(Download(static_cast<int64_t>(body.size())), c.outcome);
        EXPECT_EQ(server.Requests(Path), c.requests);
        if (c.outcome == Fetch::Complete)
            EXPECT_EQ(dir.Read(Archive), body);
        else
            EXPECT_FALSE(dir.Exists(Archive));
        EXPECT_FALSE(dir.Exists(Record));
    }
}

// The publisher lists each archive's exact size: a body past it is stopped where it passes, and
// neither the part nor its record stays, since it can never become the listed archive.
TEST_F(DownloadArchiveTest, AnArchiveLargerThanListedIsStoppedAndLeavesNothing) {
    struct Case {
        const char* name;
        int64_t listed;
        bool endless;
        bool earlierPart;  // a part and its record from an earlier run, which the server continues
    };
    const Case cases[] = {
        {"announced one byte larger", static_cast<int64_t>(body.size()) - 1, false, false},
        {"a body without end", 2 << 20, true, false},
        {"the rest of an earlier part, larger than listed", static_cast<int64_t>(body.size()) - 1, false, true},
        {"listed as nothing", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer site;
        site.HonourRanges(true);
        site.Serve(Path, body);
        if (c.endless)
            site.ServeEndless(Path);
        TempDir fresh;
        fresh.Write("system/.keep", "");
        if (c.earlierPart) {
            fresh.Write(Archive, body.substr(0, CutAt));
            fresh.Write(Record, RecordText(site.ValidatorOf(body), static_cast<size_t>(c.listed)));
        }
        RecordingView steps;
        QueuedMailbox box;
        GFilesThread run(steps, box);
        Fetch fetched = Fetch::Complete;
        RunOnWorkerThread(box, [&] { fetched = run.DownloadArchive(site.BaseUrl() + Path.substr(1), fresh / Archive, c.listed); });
        EXPECT_EQ(fetched, Fetch::TooLarge);
        EXPECT_FALSE(fresh.Exists(Archive));
        EXPECT_FALSE(fresh.Exists(Record));
        EXPECT_EQ(site.LastRange(Path), c.earlierPart ? "bytes=" + std::to_string(CutAt) + "-" : "");
        EXPECT_EQ(steps.Steps().back(), "SetFileProgress(0)");
        if (c.endless) {
            EXPECT_LT(site.EndlessSent(Path), HttpServer::EndlessMost / 2);
        }
    }
}

// Why it failed, for the run to tell: the URL and that the archive is larger than listed.
TEST_F(DownloadArchiveTest, TheFailureNamesTheUrlAndTheListedSize) {
    server.Serve(Path, body);
    platform::HttpSession session;
    const std::string url = server.BaseUrl() + Path.substr(1);
    dir.Write("system/.keep", "");
    const FetchedArchive fetched = FetchArchive(session, url, dir / Archive, 1000, nullptr);
    EXPECT_EQ(fetched.Outcome, ArchiveFetch::TooLarge);
    EXPECT_EQ(fetched.Failure, url + ": the archive is larger than the list says (1000 bytes)");
}
