// Runs over several requests at once and several hosts: whatever one host does wrong, each file
// comes from the next and the folder ends as the site publishes it; only a file that fails on
// every host fails the run, as it would with one host.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ShortLimits.h"
#include "platform/Http.h"
#include "tests/support/HttpServer.h"
#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"

using namespace testing_support;

namespace {

const std::string Done = "All the files have been updated";
const std::string Failed = "Update Failed";

using Files = std::map<std::string, std::string>;

std::string Slashed(const std::string& listPath) { return ReplaceAll(listPath, "\\", "/"); }

std::vector<std::string> ListPaths(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back("system\\file" + std::to_string(i) + ".dat");
    return paths;
}

std::string Contents(const std::string& listPath) { return "the new " + listPath + std::string(300, '.'); }

// The same files and list on a host of its own.
void PublishAll(UpdateSite& site, const std::vector<std::string>& paths) {
    ListText list;
    for (const std::string& path : paths) {
        site.Publish(path, Contents(path));
        list.Critical.push_back(site.Entry(path));
    }
    site.PublishList(list.Text());
}

// The game's files; the run's table of the list ("torvane.files") has tests of its own.
Files FolderFiles(const TempDir& game) {
    Files files;
    for (const std::string& path : FilesBelow(game.Path()))
        if (path != "torvane.files")
            files[path] = game.Read(path);
    return files;
}

Files Published(const std::vector<std::string>& paths) {
    Files files;
    for (const std::string& path : paths)
        files[Slashed(path)] = Contents(path);
    return files;
}

// What the first host does wrong.
enum class Fault { None, Refuses, Stalls, Silent, Missing, ServerError, BreaksOff, Damaged };

int ArchiveRequests(const UpdateSite& site, const std::vector<std::string>& paths) {
    int requests = 0;
    for (const std::string& path : paths)
        requests += site.ArchiveRequests(path);
    return requests;
}

}  // namespace

TEST(Mirrors, EachFileComesFromTheNextHostWhenOneFails) {
    struct Case {
        const char* name;
        Fault fault;
        bool archivesAsked;  // the first host was asked for archives (it answered the list)
        int firstAsked;      // the most requests for one archive the first host gets
    };
    // A 500 is asked again on the same host (3 tries in all), a body cut short once comes whole
    // on the second try; anything else goes to the next host at once.
    const Case cases[] = {
        {"two good hosts share the archives", Fault::None, true, 1},
        {"a host that refuses connections", Fault::Refuses, false, 1},
        {"a host that sends headers and then nothing", Fault::Stalls, false, 1},
        {"a host that answers nothing", Fault::Silent, false, 1},
        {"a host without the archives (404)", Fault::Missing, true, 1},
        {"a host that answers 500 for the archives", Fault::ServerError, true, 3},
        {"a host that breaks the bodies off", Fault::BreaksOff, true, 2},
        {"a host that serves damaged archives", Fault::Damaged, true, 1},
    };
    const std::vector<std::string> paths = ListPaths(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite first, mirror;
        PublishAll(first, paths);
        PublishAll(mirror, paths);
        std::string firstBase = first.BaseUrl();
        for (const std::string& path : paths) {
            const std::string archive = Slashed(path) + ".bz2";
            if (c.fault == Fault::Missing)
                first.Withdraw(archive);
            if (c.fault == Fault::ServerError)
                first.Server().Serve("/updater/" + archive, "no", 500);
            if (c.fault == Fault::BreaksOff)
                first.Server().CutShortOnce("/updater/" + archive, 20);
            if (c.fault == Fault::Damaged)
                first.Garble(archive);
        }
        if (c.fault == Fault::Refuses)
            firstBase = RefusedBaseUrl() + "updater/";
        if (c.fault == Fault::Stalls)
            firstBase = first.Server().BaseUrl() + "_test/stall/updater/";
        if (c.fault == Fault::Silent)
            firstBase = first.Server().BaseUrl() + "_test/silent/updater/";

        TempDir game;
        RunSettings settings;
        settings.Revision = 5;
        settings.Mirrors = {mirror.BaseUrl()};
        settings.PrepareWorker = [](GFilesThread& worker) { worker.UseHttpLimits(ShortLimits()); };
        const RunOutcome run = RunUpdateAt(game.Path(), firstBase, settings);

        EXPECT_EQ(run.Status, Done);
        EXPECT_EQ(run.FatalError, "");
        EXPECT_EQ(run.Failures, TStringList());
        EXPECT_EQ(FolderFiles(game), Published(paths));
        EXPECT_EQ(ArchiveRequests(first, paths) > 0, c.archivesAsked);
        EXPECT_GT(ArchiveRequests(mirror, paths), 0);
        // Each file is asked of each host once at most, but for the tries a passing failure takes.
        for (const std::string& path : paths) {
            EXPECT_LE(first.ArchiveRequests(path), c.firstAsked) << path;
            EXPECT_LE(mirror.ArchiveRequests(path), 1) << path;
        }
        first.Server().ReleaseHostile();
    }
}

// A file that fails on every host fails as it would on one: one that cannot be opened anywhere
// ends the loop there (nothing after it is applied), a damaged one fails alone. A host that
// keeps the run waiting ends it failed, with nothing written.
TEST(Mirrors, AFileThatFailsOnEveryHostFailsTheRun) {
    struct Case {
        const char* name;
        bool missing;      // file 2 is on no host
        bool damaged;      // file 2 is damaged on every host
        bool stalledOnly;  // one host, which stalls
        std::vector<int> applied;  // the files that end up in the folder
    };
    const Case cases[] = {
        {"missing everywhere: the loop ends at it", true, false, false, {0, 1}},
        {"damaged everywhere: that file fails, the others are applied", false, true, false, {0, 1, 3, 4, 5}},
        {"the only host stalls: nothing is written", false, false, true, {}},
    };
    const std::vector<std::string> paths = ListPaths(6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite first, mirror;
        PublishAll(first, paths);
        PublishAll(mirror, paths);
        const std::string archive = Slashed(paths[2]) + ".bz2";
        for (UpdateSite* site : {&first, &mirror}) {
            if (c.missing)
                site->Withdraw(archive);
            if (c.damaged)
                site->Garble(archive);
        }
        TempDir game;
        RunSettings settings;
        settings.Revision = 5;
        if (!c.stalledOnly)
            settings.Mirrors = {mirror.BaseUrl()};
        settings.PrepareWorker = [](GFilesThread& worker) { worker.UseHttpLimits(ShortLimits()); };
        const std::string base = c.stalledOnly ? first.Server().BaseUrl() + "_test/stall/updater/" : first.BaseUrl();
        const RunOutcome run = RunUpdateAt(game.Path(), base, settings);

        EXPECT_EQ(run.Status, Failed);
        EXPECT_EQ(run.FatalError, "");
        Files expected;
        for (const int i : c.applied)
            expected[Slashed(paths[i])] = Contents(paths[i]);
        EXPECT_EQ(FolderFiles(game), expected);
        if (!c.stalledOnly) {
            ASSERT_EQ(run.Failures.size(), 1u);
            // Why, from each host.
            EXPECT_NE(run.Failures.front().find(first.BaseUrl()), std::string::npos) << run.Failures.front();
            EXPECT_NE(run.Failures.front().find(mirror.BaseUrl()), std::string::npos) << run.Failures.front();
            EXPECT_EQ(first.ArchiveRequests(paths[2]), 1);
            EXPECT_EQ(mirror.ArchiveRequests(paths[2]), 1);
        }
        first.Server().ReleaseHostile();
    }
}

// Requests run side by side, each over a connection of its own, never more than asked for.
TEST(Mirrors, RequestsRunSideBySideUpToTheConnectionCount) {
    struct Case {
        unsigned connections;  // 0: the default
        int mostAtOnce;        // at most this many at once...
        int fewestMost;        // ...and at some moment at least this many
    };
    const Case cases[] = {
        {0, static_cast<int>(GFilesThread::DefaultConnections), 2},
        {3, 3, 2},
        {1, 1, 1},
    };
    const std::vector<std::string> paths = ListPaths(16);
    for (const Case& c : cases) {
        SCOPED_TRACE("connections " + std::to_string(c.connections));
        UpdateSite site;
        PublishAll(site, paths);
        site.Server().HoldAnswers(std::chrono::milliseconds(100));
        TempDir game;
        RunSettings settings;
        settings.Revision = 5;
        settings.Connections = c.connections;
        const RunOutcome run = RunUpdate(game.Path(), site, settings);

        EXPECT_EQ(run.Status, Done);
        EXPECT_EQ(FolderFiles(game), Published(paths));
        EXPECT_LE(site.Server().MostHeldAtOnce(), c.mostAtOnce);
        EXPECT_GE(site.Server().MostHeldAtOnce(), c.fewestMost);
        if (c.connections == 1)
            EXPECT_EQ(site.Server().Connections(), 1u);
        else
            EXPECT_LE(site.Server().Connections(), static_cast<size_t>(c.mostAtOnce));
    }
}
