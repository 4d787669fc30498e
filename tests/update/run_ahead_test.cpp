// Whole runs while fetching and unpacking run ahead of the loop: the player sees the same steps
// in the same order, only the loop replaces game files, and what ran ahead of a failure or a
// stop never reaches one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScopedCurrentDir.h"
#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"
#include "update/ahead/RunAhead.h"
#include "data/WorkingNames.h"

using namespace testing_support;

namespace {

const std::string Big = "maps\\big.unr";  // slow to unpack: the others finish first
const std::string A = "system\\a.dat";
const std::string B = "system\\b.dat";
const std::string C = "textures\\c.utx";
const std::string Done = "All the files have been updated";
const std::string Failed = "Update Failed";

std::string Slashed(const std::string& listPath) { return ReplaceAll(listPath, "\\", "/"); }

std::string BigContents() {
    std::string data;
    uint32_t x = 11;
    while (data.size() < 3 * 1024 * 1024) {
        x = x * 1664525 + 1013904223;
        data += (x % 5 == 0) ? std::string("maps\\big.unr|0123456789abcdef|4096\r\n") : std::string(1, static_cast<char>(x >> 24));
    }
    return data;
}

const std::map<std::string, std::string>& NewContents() {
    static const std::map<std::string, std::string> contents = {
        {Big, BigContents()}, {A, "a, new"}, {B, "b, new"}, {C, "c, new"}};
    return contents;
}
std::string Old(const std::string& listPath) { return "old " + listPath; }

using Files = std::map<std::string, std::string>;
using Steps = std::vector<std::string>;

// Waits until every file exists (the work ahead got there); false when it never happened.
bool AwaitFiles(const TempDir& game, const std::vector<std::string>& files) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        bool all = true;
        for (const std::string& file : files)
            all = all && game.Exists(file);
        if (all)
            return true;
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct AheadCase {
    const char* name;
    std::vector<std::string> critical;
    std::vector<std::string> normal;
    std::vector<std::string> withdrawn;  // list paths whose archive the server no longer has
    std::vector<std::string> garbled;    // list paths whose archive is no bzip2
    std::string pauseAt;                 // the step at which the loop waits for the work ahead
    std::vector<std::string> ahead;      // files whose working file must exist before it goes on
    bool stopThere = false;              // then the player stops the run
    std::vector<std::string> replaced;   // files that end up new; the rest stay old
    std::map<std::string, int> requests; // archive requests per list path
    std::string status;
    std::vector<std::string> fetchedSteps;  // files whose download and unpack steps are shown
    std::string downloadFailure;            // then the download of this file fails the loop
    unsigned connections = GFilesThread::DefaultConnections;
};
// A count of requests that may be anything: what ran ahead over other connections.
constexpr int AnyCount = -1;

std::string Work(const std::string& listPath) { return Slashed(listPath) + WorkSuffix; }

}  // namespace

TEST(UpdateRunAhead, StepsStayInOrderAndOnlyTheLoopReplacesFiles) {
    const AheadCase cases[] = {
        {"a later file finishes first", {Big, A, B, C}, {}, {}, {},
         Shown("Extracting " + Big), {A, B, C}, false,
         {Big, A, B, C}, {{Big, 1}, {A, 1}, {B, 1}, {C, 1}}, Done, {Big, A, B, C}, ""},
        {"an unpack failure in the middle", {A, B, C, Big}, {}, {}, {B},
         Shown("Extracting " + B), {C}, false,
         {A, C, Big}, {{Big, 1}, {A, 1}, {B, 1}, {C, 1}}, Failed, {A, B, C, Big}, ""},
        {"a download that cannot be opened ends the loop: over one connection nothing after it is fetched",
         {A, B, C, Big}, {}, {B}, {},
         "", {}, false,
         {A}, {{Big, 0}, {A, 1}, {B, 1}, {C, 0}}, Failed, {A}, B, 1},
        {"a download that cannot be opened ends the loop: what ran ahead after it is discarded",
         {A, B, C, Big}, {}, {B}, {},
         "", {}, false,
         {A}, {{Big, AnyCount}, {A, 1}, {B, 1}, {C, AnyCount}}, Failed, {A}, B},
        {"a stop discards what ran ahead", {Big, A, B, C}, {}, {}, {},
         Shown("Extracting " + Big), {A, B, C}, true,
         {Big}, {{Big, 1}, {A, 1}, {B, 1}, {C, 1}}, Done, {Big}, ""},
        {"the same file listed twice is fetched and applied twice, one after the other", {A}, {A, C}, {}, {},
         "", {}, false,
         {A, C}, {{Big, 0}, {A, 2}, {B, 0}, {C, 1}}, Done, {A, A, C}, ""},
    };
    UpdateSite site;
    for (const auto& [path, contents] : NewContents())
        site.Publish(path, contents);

    for (const AheadCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& path : c.withdrawn)
            site.Withdraw(Slashed(path) + ".bz2");
        for (const std::string& path : c.garbled)
            site.Garble(Slashed(path) + ".bz2");
        ListText list;
        list.Rev = "6";
        for (const std::string& path : c.critical)
            list.Critical.push_back(site.Entry(path));
        for (const std::string& path : c.normal)
            list.Normal.push_back(site.Entry(path));
        site.PublishList(list.Text());
        std::map<std::string, int> requestsBefore;
        for (const auto& [path, contents] : NewContents())
            requestsBefore[path] = site.ArchiveRequests(path);

        TempDir game;
        for (const auto& [path, contents] : NewContents())
            game.Write(Slashed(path), Old(path));

        RecordingView view;
        QueuedMailbox mailbox;
        GFilesThread worker(view, mailbox);
        worker.BaseUrl = site.BaseUrl();
        worker.Revision = 5;
        worker.Connections = c.connections;
        bool paused = false, aheadArrived = false;
        Files whileAhead;
        view.BeforeStep = [&](const std::string& step) {
            if (step != c.pauseAt || paused)
                return;
            paused = true;
            std::vector<std::string> work;
            for (const std::string& path : c.ahead)
                work.push_back(Work(path));
            aheadArrived = AwaitFiles(game, work);
            for (const auto& [path, contents] : NewContents())
                whileAhead[path] = game.Read(Slashed(path));
            if (c.stopThere)
                worker.Terminate();
        };
        {
            ScopedCurrentDir inGame(game.Path());
            worker.Execute();
        }

        if (!c.pauseAt.empty()) {
            EXPECT_TRUE(paused);
            EXPECT_TRUE(aheadArrived) << "the work ahead never got there";
            // Files unpacked ahead wait in their working files; the game files are still old.
            for (const std::string& path : c.ahead)
                EXPECT_EQ(whileAhead[path], Old(path)) << path;
        }
        Files expected;
        for (const auto& [path, contents] : NewContents()) {
            const bool replaced = std::find(c.replaced.begin(), c.replaced.end(), path) != c.replaced.end();
            expected[Slashed(path)] = replaced ? contents : Old(path);
        }
        Files actual;
        for (const std::string& path : FilesBelow(game.Path()))
            if (path != "torvane.files")  // the run's table of the list, tested on its own
                actual[path] = game.Read(path);
        // Nothing else: no working file, no archive left behind.
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(view.Status(), c.status);
        EXPECT_EQ(worker.FatalError, "");

        Steps steps = {"LockButtons()", Shown("Downloading updates list"), Shown(""), Shown("Checking files")};
        for (const std::string& path : c.critical)
            steps.push_back(Shown("Checking " + path));
        steps.push_back(Shown(""));
        if (!c.normal.empty()) {
            steps.push_back(Shown("Checking files"));
            for (const std::string& path : c.normal)
                steps.push_back(Shown("Checking " + path));
            steps.push_back(Shown(""));
        }
        for (const std::string& path : c.fetchedSteps) {
            steps.push_back(Shown("Downloading " + path));
            steps.push_back(Shown("Extracting " + path));
        }
        if (!c.downloadFailure.empty())
            steps.push_back(Shown("Downloading " + c.downloadFailure));
        steps.push_back("UpdateRevision(6)");
        steps.push_back(Shown(c.status));
        steps.push_back("UnlockButtons()");
        EXPECT_EQ(VisibleSteps(view.Steps()), steps);
        for (const auto& [path, count] : c.requests)
            if (count != AnyCount)
                EXPECT_EQ(site.ArchiveRequests(path) - requestsBefore[path], count) << path;

        for (const std::string& path : c.withdrawn)
            site.Publish(path, NewContents().at(path));
        for (const std::string& path : c.garbled)
            site.Publish(path, NewContents().at(path));
    }
}

// A wide job (an archive that is unpacked on every core by itself) never shares the cores with
// other unpacking, while narrow ones run side by side; every job still reaches the loop in order.
TEST(RunAheadCores, AWideJobUnpacksAloneAndNarrowOnesSideBySide) {
    const std::vector<bool> wide = {false, false, true, false, false, false, true, true, false, false};
    std::vector<RunAhead::Job> jobs(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        jobs[i].Key = "file " + std::to_string(i);
        jobs[i].Weight = 1;
        jobs[i].Wide = wide[i];
    }
    std::mutex mutex;
    int running = 0, widest = 0, wideWithOthers = 0;
    bool wideRunning = false;
    RunAhead::Stages stages;
    stages.Fetch = [](size_t, RunAhead::Progress&) { return ArchiveFetch::Complete; };
    stages.Unpack = [&](size_t i, RunAhead::Progress&) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++running;
            widest = std::max(widest, running);
            if (wideRunning || (wide[i] && running > 1))
                ++wideWithOthers;
            wideRunning = wideRunning || wide[i];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        if (wide[i])
            wideRunning = false;
    };
    stages.Discard = [](size_t, ArchiveFetch) {};
    {
        RunAhead ahead(std::move(jobs), std::move(stages), 4, 1, 16, 1000);
        for (size_t i = 0; i < wide.size(); ++i) {
            EXPECT_EQ(ahead.AwaitFetch(i, nullptr), ArchiveFetch::Complete);
            ahead.AwaitUnpack(i, nullptr);
            ahead.Done(i);
        }
    }
    EXPECT_EQ(wideWithOthers, 0);
    EXPECT_GT(widest, 1) << "narrow jobs never ran side by side";
}

// A job reaches the loop only once it is settled (its file on the disk), and an error of that
// step reaches the loop at its own job, like an unpack failure.
TEST(RunAheadSettle, TheLoopGetsAJobOnlyOnceSettledAndASettleErrorAtItsJob) {
    constexpr size_t count = 6;
    constexpr size_t failing = 3;
    std::vector<RunAhead::Job> jobs(count);
    for (size_t i = 0; i < count; ++i)
        jobs[i].Key = "file " + std::to_string(i);
    std::atomic<bool> settled[count] = {};
    RunAhead::Stages stages;
    stages.Fetch = [](size_t, RunAhead::Progress&) { return ArchiveFetch::Complete; };
    stages.Unpack = [](size_t, RunAhead::Progress&) {};
    stages.Settle = [&](const std::vector<size_t>& batch) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<std::exception_ptr> errors(batch.size());
        for (size_t k = 0; k < batch.size(); ++k) {
            const size_t i = batch[k];
            if (i == failing)
                errors[k] = std::make_exception_ptr(std::runtime_error("cannot flush file " + std::to_string(i)));
            else
                settled[i] = true;
        }
        return errors;
    };
    stages.Discard = [](size_t, ArchiveFetch) {};
    RunAhead ahead(std::move(jobs), std::move(stages), 2, 2, 16, 1000);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        ahead.AwaitFetch(i, nullptr);
        if (i == failing) {
            try {
                ahead.AwaitUnpack(i, nullptr);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "cannot flush file 3");
            }
        } else {
            ahead.AwaitUnpack(i, nullptr);
            EXPECT_TRUE(settled[i]);
        }
        ahead.Done(i);
    }
}

// Several fetches run at once, started in queue order, never more than there are fetchers, and
// together with the jobs waiting for the loop within the budget.
TEST(RunAheadFetchers, FetchesStartInQueueOrderAtMostNAtOnceWithinTheBudget) {
    struct Case {
        unsigned fetchers;
        uint64_t budget;
        int most;  // fetches at once, at most...
        int least;  // ...and at some moment at least
    };
    const Case cases[] = {
        {4, 1000, 4, 2},
        {6, 35, 3, 2},  // three jobs of 10 fit the budget
        {1, 1000, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("fetchers " + std::to_string(c.fetchers) + ", budget " + std::to_string(c.budget));
        constexpr size_t count = 16;
        constexpr uint64_t weight = 10;
        std::vector<RunAhead::Job> jobs(count);
        for (size_t i = 0; i < count; ++i) {
            jobs[i].Key = "file " + std::to_string(i);
            jobs[i].Weight = weight;
        }
        std::mutex mutex;
        std::vector<size_t> started;
        int running = 0, most = 0;
        size_t loopDone = 0;  // counted before the loop tells RunAhead: never behind it
        bool overBudget = false;
        RunAhead::Stages stages;
        stages.Fetch = [&](size_t i, RunAhead::Progress&) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                started.push_back(i);
                most = std::max(most, ++running);
                overBudget = overBudget || (i > loopDone && (i - loopDone + 1) * weight > c.budget);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            std::lock_guard<std::mutex> lock(mutex);
            --running;
            return ArchiveFetch::Complete;
        };
        stages.Unpack = [](size_t, RunAhead::Progress&) {};
        stages.Discard = [](size_t, ArchiveFetch) {};
        {
            RunAhead ahead(std::move(jobs), std::move(stages), 2, 1, 64, c.budget, c.fetchers);
            for (size_t i = 0; i < count; ++i) {
                EXPECT_EQ(ahead.AwaitFetch(i, nullptr), ArchiveFetch::Complete);
                ahead.AwaitUnpack(i, nullptr);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    loopDone = i + 1;
                }
                ahead.Done(i);
            }
        }
        // Each job once; fetches that start together may tell of it in either order.
        ASSERT_EQ(started.size(), count);
        std::vector<size_t> sorted = started;
        std::sort(sorted.begin(), sorted.end());
        for (size_t k = 0; k < count; ++k) {
            EXPECT_EQ(sorted[k], k);
            EXPECT_LT(started[k] > k ? started[k] - k : k - started[k], static_cast<size_t>(c.fetchers)) << k;
        }
        EXPECT_LE(most, c.most);
        EXPECT_GE(most, c.least);
        EXPECT_FALSE(overBudget);
    }
}
