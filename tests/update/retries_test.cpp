// Requests that fail for a passing reason are made again, a few times and not for long; the
// only host of a run no longer ends it on one bad answer.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/Http.h"
#include "platform/HttpRetry.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/HttpServer.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/ShortLimits.h"
#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"
#include "update/run/KeptTable.h"

using namespace testing_support;
using std::chrono::milliseconds;

namespace {

const std::string Done = "All the files have been updated";
const std::string Failed = "Update Failed";

platform::HttpResult Result(platform::HttpOutcome outcome, int status, bool timedOut = false, bool broken = false,
                            int retryAfter = -1) {
    platform::HttpResult result;
    result.Outcome = outcome;
    result.Ok = outcome == platform::HttpOutcome::Complete;
    result.Status = status;
    result.TimedOut = timedOut;
    result.Broken = broken;
    result.RetryAfter = retryAfter;
    return result;
}

}  // namespace

TEST(Retries, WhichFailuresAreMadeAgain) {
    using platform::HttpOutcome;
    struct Case {
        const char* name;
        platform::HttpResult result;
        bool aborted;
        bool again;
    };
    const Case cases[] = {
        {"complete", Result(HttpOutcome::Complete, 200), false, false},
        {"503", Result(HttpOutcome::Refused, 503), false, true},
        {"500", Result(HttpOutcome::Refused, 500), false, true},
        {"429", Result(HttpOutcome::Refused, 429), false, true},
        {"408", Result(HttpOutcome::Refused, 408), false, true},
        {"404", Result(HttpOutcome::Refused, 404), false, false},
        {"403", Result(HttpOutcome::Refused, 403), false, false},
        {"416", Result(HttpOutcome::Refused, 416), false, false},
        {"cut short", Result(HttpOutcome::CutShort, 200), false, true},
        {"reset before the answer", Result(HttpOutcome::NotOpened, 0, false, true), false, true},
        {"a time limit before the answer", Result(HttpOutcome::NotOpened, 0, true), false, false},
        {"a time limit in the body", Result(HttpOutcome::CutShort, 200, true), false, false},
        {"connection refused", Result(HttpOutcome::NotOpened, 0), false, false},
        {"503, stopped", Result(HttpOutcome::Refused, 503), true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::PassingFailure(c.result, c.aborted), c.again) << c.name;
}

TEST(Retries, HowLongEachTryWaits) {
    using platform::HttpOutcome;
    platform::HttpLimits limits;  // the product's: 0.5 s doubled, at most 10 s
    struct Case {
        int next;
        int retryAfter;
        milliseconds wait;
    };
    const Case cases[] = {
        {2, -1, milliseconds(500)}, {3, -1, milliseconds(1000)}, {4, -1, milliseconds(2000)},
        {9, -1, milliseconds(10000)}, {2, 3, milliseconds(3000)}, {2, 0, milliseconds(0)},
        {2, 120, milliseconds(10000)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::WaitBeforeTry(limits, c.next, Result(HttpOutcome::Refused, 503, false, false, c.retryAfter)).count(),
                  c.wait.count())
            << c.next << " " << c.retryAfter;
}

// One host only: what fails a few times comes on a later try; what keeps failing, or a 404,
// fails as before. The folder ends as published, and each request is counted.
TEST(Retries, TheOnlyHostIsAskedAgain) {
    struct Case {
        const char* name;
        std::string path;  // below /updater/
        int times;
        int status;  // 0: the connection closed before a byte of the body
        int retryAfter;
        bool done;
        int requests;  // for path
    };
    const Case cases[] = {
        {"503 twice on an archive", "system/b.dat.bz2", 2, 503, -1, true, 3},
        {"429 twice, with Retry-After", "system/b.dat.bz2", 2, 429, 1, true, 3},
        {"closed twice on an archive", "system/b.dat.bz2", 2, 0, -1, true, 3},
        {"503 twice on the list", "files.lst.bz2", 2, 503, -1, true, 3},
        {"closed twice on the list", "files.lst.bz2", 2, 0, -1, true, 3},
        {"503 on every try", "system/b.dat.bz2", 3, 503, -1, false, 3},
        {"404 is not asked again", "system/b.dat.bz2", 1, 404, -1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        site.Publish("system\\a.dat", "the new a" + std::string(500, '.'));
        site.Publish("system\\b.dat", "the new b" + std::string(500, ','));
        ListText list;
        list.Critical = {site.Entry("system\\a.dat"), site.Entry("system\\b.dat")};
        site.PublishList(list.Text());
        site.Server().FailNext("/updater/" + c.path, c.times, c.status, c.retryAfter);

        TempDir game;
        RunSettings settings;
        settings.Revision = 5;
        settings.PrepareWorker = [](GFilesThread& worker) { worker.UseHttpLimits(ShortLimits()); };
        const RunOutcome run = RunUpdateAt(game.Path(), site.BaseUrl(), settings);

        EXPECT_EQ(run.Status, c.done ? Done : Failed);
        EXPECT_EQ(run.FatalError, "");
        EXPECT_EQ(site.Requests(c.path), c.requests);
        // The file before the one that fails is applied whatever happens to it.
        EXPECT_EQ(game.Read("system/a.dat"), "the new a" + std::string(500, '.'));
        if (c.done)
            EXPECT_EQ(game.Read("system/b.dat"), "the new b" + std::string(500, ','));
        else
            EXPECT_FALSE(game.Exists("system/b.dat"));
    }
}

// A publish replaces the archives: a run that took the list just before gets the next publish's
// archives. It fetches the list again once, and goes on with the new entries; a list that did not
// change is asked for once more a moment later (the publish may have been between its archives
// and its list), then leaves the files failing as before.
TEST(Retries, ARunThatTookTheListBeforeAPublishGoesOnWithTheNewOne) {
    struct Case {
        const char* name;
        bool published;  // a new list is on the server, the run got the one before it
        std::vector<std::string> earlierNames;  // what the earlier list names besides a.dat
        std::map<std::string, std::string> folder;  // the files at the end
        bool done;
        int archiveRequests;  // for b.dat
    };
    const std::string A = "the same a" + std::string(300, '.');
    const std::string B1 = "b as published before" + std::string(300, '1');
    const std::string B2 = "b as published now" + std::string(300, '2');
    std::string C = "c as published before";
    for (int n = 0; n < 100; ++n)
        C += std::to_string(n * 7919 % 1000);
    // As long, and smaller as an archive: not larger than the earlier entry says.
    const std::string CNow(C.size(), 'z');
    const Case cases[] = {
        {"b's entry changed: it comes by the new one", true, {"b"}, {{"system/a.dat", A}, {"system/b.dat", B2}}, true, 2},
        {"c is named no more: skipped", true, {"b", "c"}, {{"system/a.dat", A}, {"system/b.dat", B2}}, true, 2},
        {"the list did not change: b fails, the list asked for twice more only", false, {"b", "c"},
         {{"system/a.dat", A}}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        // The entries of the earlier publish, then the archives of the current one.
        site.Publish("system\\b.dat", B1);
        const std::string earlierB = site.Entry("system\\b.dat");
        site.Publish("system\\c.dat", C);
        const std::string earlierC = site.Entry("system\\c.dat");
        site.Publish("system\\c.dat", CNow);
        site.Publish("system\\a.dat", A);
        site.Publish("system\\b.dat", B2);
        ListText earlier, now;
        earlier.Rev = "6";
        earlier.Critical = {site.Entry("system\\a.dat")};
        for (const std::string& name : c.earlierNames)
            earlier.Critical.push_back(name == "b" ? earlierB : earlierC);
        now.Rev = "7";
        now.Critical = {site.Entry("system\\a.dat"), site.Entry("system\\b.dat")};
        site.PublishList(c.published ? now.Text() : earlier.Text());
        const std::string earlierList = Bz2Compress(earlier.Text());
        if (c.published)
            site.Server().ServeEarlier("/updater/files.lst.bz2", {earlierList});

        TempDir game;
        RunSettings settings;
        settings.Revision = 5;
        settings.PrepareWorker = [](GFilesThread& worker) { worker.UseHttpLimits(ShortLimits()); };
        const RunOutcome run = RunUpdateAt(game.Path(), site.BaseUrl(), settings);

        EXPECT_EQ(run.Status, c.done ? Done : Failed);
        EXPECT_EQ(run.FatalError, "");
        EXPECT_EQ(run.Failures.size(), c.done ? 0u : 2u) << (run.Failures.empty() ? "" : run.Failures.front());
        EXPECT_EQ(site.Requests("files.lst.bz2"), c.published ? 2 : 3);
        EXPECT_EQ(site.ArchiveRequests("system\\b.dat"), c.archiveRequests);
        std::map<std::string, std::string> folder;
        for (const std::string& path : FilesBelow(game.Path()))
            if (path != "torvane.files")  // the run's table of the list, tested on its own
                folder[path] = game.Read(path);
        EXPECT_EQ(folder, c.folder);
    }
}

// Publishes under a run: the run that took the list before them ends with its folder as one
// revision, the newest it saw, and says so. A file already replaced by the list taken first is
// brought to the newer list too, and one the run put there goes when the newer list names it
// no more (a file the player had stays); an archive a publish made larger than the run's
// entry, or took away with a file the newer list names no more, sends the run to the list as a
// file of other bytes does; a second publish under the run is seen too.
TEST(Retries, PublishesUnderARunLeaveItsFolderAsTheNewestRevision) {
    const std::string A1 = "a as published first" + std::string(300, '1');
    const std::string A2 = "a as published next" + std::string(300, '2');
    const std::string B1 = "b as published first" + std::string(300, '1');
    const std::string B2 = "b as published next" + std::string(300, '2');
    const std::string C1 = "c as published first" + std::string(300, '1');
    const std::string C2 = NoiseBytes(4000, 7);  // its archive far larger than c's first one
    const std::string C3 = "c as published last" + std::string(300, '3');
    const std::string D1 = "d, which the next publish removes" + std::string(300, '4');
    const std::string E0 = "e as the player had it";
    using Files = std::map<std::string, std::string>;  // name below system/ -> contents
    struct Case {
        const char* name;
        Files before;              // in the game folder before the run
        std::vector<Files> lists;  // revisions 6, 7, ... in the order the server gives them
        // Each archive's bodies in the order the server gives them, the last for good; none:
        // the server has no archive for it.
        std::map<std::string, std::vector<std::string>> archives;
        Files folder;  // at the end
        std::string revision;
        int listRequests;
        int firstListServed = 1;  // times the server gives the first list before the next
    };
    const Case cases[] = {
        {"a replaced by the first list, then changed: brought to the new one",
         {},
         {{{"a.dat", A1}, {"b.dat", B1}}, {{"a.dat", A2}, {"b.dat", B2}}},
         {{"a.dat", {A1, A2}}, {"b.dat", {B2}}},
         {{"a.dat", A2}, {"b.dat", B2}},
         "7",
         2},
        {"c's archive larger than its first entry", {}, {{{"c.dat", C1}}, {{"c.dat", C2}}}, {{"c.dat", {C2}}},
         {{"c.dat", C2}}, "7", 2},
        {"d's archive gone with d", {}, {{{"a.dat", A1}, {"d.dat", D1}}, {{"a.dat", A1}}}, {{"a.dat", {A1}}},
         {{"a.dat", A1}}, "7", 2},
        {"a and e put there by the first list, named no more by the next: they go, the player's e stays",
         {},
         {{{"a.dat", A1}, {"b.dat", B1}, {"e.dat", D1}}, {{"b.dat", B2}}},
         {{"a.dat", {A1}}, {"b.dat", {B2}}, {"e.dat", {D1}}},
         {{"b.dat", B2}},
         "7",
         2},
        {"the player's e replaced by the first list, named no more by the next: it stays",
         {{"e.dat", E0}},
         {{{"b.dat", B1}, {"e.dat", D1}}, {{"b.dat", B2}}},
         {{"b.dat", {B2}}, {"e.dat", {D1}}},
         {{"b.dat", B2}, {"e.dat", D1}},
         "7",
         2},
        {"two publishes: b changed by both",
         {},
         {{{"b.dat", B1}}, {{"b.dat", B2}}, {{"b.dat", C3}}},
         {{"b.dat", {C3}}},
         {{"b.dat", C3}},
         "8",
         3},
        {"the list asked for again is still the first, its publish between archives and list: asked once more",
         {},
         {{{"c.dat", C1}}, {{"c.dat", C3}}},
         {{"c.dat", {C3}}},
         {{"c.dat", C3}},
         "7",
         3,
         2},
        {"two publishes: b changed by the first, c by the second",
         {},
         {{{"b.dat", B1}, {"c.dat", C1}}, {{"b.dat", B2}, {"c.dat", C1}}, {{"b.dat", B2}, {"c.dat", C3}}},
         {{"b.dat", {B2}}, {"c.dat", {C3}}},
         {{"b.dat", B2}, {"c.dat", C3}},
         "8",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        std::vector<std::string> lists;
        for (size_t n = 0; n < c.lists.size(); ++n) {
            ListText list;
            list.Rev = std::to_string(6 + n);
            for (const auto& [name, contents] : c.lists[n])
                list.Critical.push_back("system\\" + name + "|" + Md5Hex(contents) + "|" +
                                        std::to_string(Bz2Compress(contents).size()));
            lists.push_back(list.Text());
        }
        site.PublishList(lists.back());
        lists.pop_back();
        std::vector<std::string> earlierLists;
        for (const std::string& text : lists)
            earlierLists.push_back(Bz2Compress(text));
        for (int n = 1; n < c.firstListServed; ++n)
            earlierLists.insert(earlierLists.begin(), earlierLists.front());
        site.Server().ServeEarlier("/updater/files.lst.bz2", earlierLists);
        for (const auto& [name, bodies] : c.archives) {
            site.Publish("system\\" + name, bodies.back());
            std::vector<std::string> earlier;
            for (size_t n = 0; n + 1 < bodies.size(); ++n)
                earlier.push_back(Bz2Compress(bodies[n]));
            site.Server().ServeEarlier("/updater/system/" + name + ".bz2", earlier);
        }

        TempDir game;
        for (const auto& [name, contents] : c.before)
            game.Write("system/" + name, contents);
        RunSettings settings;
        settings.Revision = 5;
        settings.PrepareWorker = [](GFilesThread& worker) { worker.UseHttpLimits(ShortLimits()); };
        const RunOutcome run = RunUpdateAt(game.Path(), site.BaseUrl(), settings);

        EXPECT_EQ(run.Status, Done);
        EXPECT_EQ(run.FatalError, "");
        EXPECT_EQ(run.Failures.size(), 0u) << (run.Failures.empty() ? "" : run.Failures.front());
        EXPECT_EQ(run.Revision, c.revision);
        EXPECT_EQ(site.Requests("files.lst.bz2"), c.listRequests);
        Files folder;
        for (const std::string& path : FilesBelow(game.Path()))
            if (path.compare(0, 7, "system/") == 0)
                folder[path.substr(7)] = game.Read(path);
        EXPECT_EQ(folder, c.folder);
        // The table it keeps for the next run is that of the list it ended on, not the first.
        Files table, newest;
        for (const ListEntry& entry : ParseKeptTable(game.Read(KeptTableFile), KeptTableFile))
            table[entry.Path] = entry.Digest;
        for (const auto& [name, contents] : c.lists.back())
            newest["system\\" + name] = Md5Hex(contents);
        EXPECT_EQ(table, newest);
    }
}
