// Runs against a site with packs: each queued file comes from its pack, the chunks its old copy
// has taken from that copy; whatever goes wrong with a pack, that file comes as its archive and
// the folder ends as the site publishes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/NoiseBytes.h"
#include "platform/FileFaults.h"
#include "platform/Http.h"
#include "tests/support/PackBytes.h"
#include "tests/support/ShortLimits.h"
#include "tests/update/RunFixture.h"
#include "update/fetch/ResumeRecord.h"
#include "update/run/GetFilesThr.h"

using namespace testing_support;

namespace {

const std::string Edited = "system\\edited.dat";
const std::string Added = "system\\added.dat";
const std::string Kept = "system\\kept.dat";

// A patch: bytes inserted near the start, a stretch overwritten near the end.
std::string OldEdited() { return NoiseBytes(1200000, 1); }
std::string NewEdited() {
    std::string bytes = OldEdited();
    bytes.insert(300000, "a few bytes the patch inserted");
    bytes.replace(900000, 2000, NoiseBytes(2000, 9));
    return bytes;
}

struct Site {
    UpdateSite site;
    TempDir game;

    explicit Site(bool listPacks) {
        site.Publish(Edited, NewEdited());
        site.Publish(Added, NoiseBytes(300000, 2));
        site.Publish(Kept, NoiseBytes(50000, 3));
        for (const std::string& path : {Edited, Added, Kept})
            site.PublishPack(path);
        ListText list;
        list.Packs = listPacks;
        list.Critical = {site.Entry(Edited), site.Entry(Added), site.Entry(Kept)};
        site.PublishList(list.Text());
        site.Server().HonourRanges(true);
        game.Write("system/edited.dat", OldEdited());
        game.Write("system/kept.dat", NoiseBytes(50000, 3));
    }

    int PackRequests() const {
        int requests = 0;
        for (const std::string& path : {Edited, Added})
            requests += site.Requests(site.PackPath(path)) + site.Requests(site.IndexPath(path));
        return requests;
    }
    std::map<std::string, std::string> Folder() const {
        std::map<std::string, std::string> files;
        for (const std::string& path : FilesBelow(game.Path()))
            if (path != "torvane.log" && path != "torvane.files")
                files[path] = game.Read(path);
        return files;
    }
};

const std::map<std::string, std::string> Published = {
    {"system/added.dat", NoiseBytes(300000, 2)},
    {"system/edited.dat", NewEdited()},
    {"system/kept.dat", NoiseBytes(50000, 3)},
};

}  // namespace

TEST(PackRun, EachFileComesFromItsPackOrElseItsArchive) {
    struct Case {
        const char* name;
        bool listPacks;                 // the list says "Packs|1"
        bool usePacks;                  // the run may use them
        std::function<void(Site&)> damage;  // what is wrong with the edited file's pack
        uint32_t fellBack;              // files fetched as archives after their pack failed
        int archivesOfEdited;           // requests for the edited file's archive
        // Requests for the edited file's index: the check's prefetch asks for it, and the fetch
        // asks again only when the prefetch failed. A fetch may come before the prefetch started
        // (under load), which then never starts: so a failed index is asked for once or twice.
        int indexRequestsAtLeast;
        int indexRequestsAtMost;
        int archivesOfAdded = -1;       // requests for the added file's archive; -1: none when packs are used
    };
    const Case cases[] = {
        {"packs as published", true, true, nullptr, 0, 0, 1, 1},
        {"no index", true, true, [](Site& s) { s.site.Withdraw(s.site.IndexPath(Edited)); }, 1, 1, 1, 2},
        {"a malformed index", true, true, [](Site& s) { s.site.PublishRaw(s.site.IndexPath(Edited), "not an index"); }, 1, 1, 1, 1},
        {"a damaged chunk",
         true, true,
         [](Site& s) {
             std::string pack = MakePack(NewEdited()).Pack;
             for (size_t i = 0; i < pack.size(); i += 4096)
                 pack[i] ^= 0x20;
             s.site.PublishRaw(s.site.PackPath(Edited), pack);
         },
         1, 1, 1, 1},
        {"a server that ignores ranges", true, true, [](Site& s) { s.site.Server().HonourRanges(false); }, 1, 1, 1, 1},
        {"an index of a chunking no publisher writes",
         true, true,
         [](Site& s) {
             const PackBytes other = MakePack(NewEdited(), {8192, 32768, 131072});
             s.site.PublishRaw(s.site.IndexPath(Edited), other.Index);
             s.site.PublishRaw(s.site.PackPath(Edited), other.Pack);
         },
         1, 1, 1, 1},
        {"a pack that assembles to other contents",
         true, true,
         [](Site& s) {
             const PackBytes other = MakePack(NoiseBytes(1200000, 4));
             s.site.PublishRaw(s.site.IndexPath(Edited), other.Index);
             s.site.PublishRaw(s.site.PackPath(Edited), other.Pack);
         },
         1, 1, 1, 1},
        {"a damaged pack of a file with no old copy",
         true, true,
         [](Site& s) {
             std::string pack = MakePack(NoiseBytes(300000, 2)).Pack;
             pack[pack.size() / 2] ^= 0x20;
             s.site.PublishRaw(s.site.PackPath(Added), pack);
         },
         1, 0, 1, 1, 1},
        {"a site without packs", false, true, nullptr, 0, 1, 0, 0},
        {"packs turned off", true, false, nullptr, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site s(c.listPacks);
        if (c.damage)
            c.damage(s);
        RunSettings settings;
        settings.PrepareWorker = [&c](GFilesThread& worker) {
            worker.UsePacks = c.usePacks;
            worker.KeepRunLog = true;
        };
        const RunOutcome outcome = RunUpdate(s.game.Path(), s.site, settings);

        EXPECT_EQ("All the files have been updated", outcome.Status);
        EXPECT_EQ(Published, s.Folder());
        EXPECT_EQ(c.fellBack, outcome.FellBack);
        // The total a view shows ends as the bytes that came, a pack that failed included.
        EXPECT_EQ(static_cast<int64_t>(s.site.ArchiveSize(Edited) + s.site.ArchiveSize(Added)) + outcome.Replanned,
                  static_cast<int64_t>(outcome.Received));
        EXPECT_EQ(c.archivesOfEdited, s.site.ArchiveRequests(Edited));
        // A failed prefetch is asked for again by the fetch, and only then given up on.
        const int indexRequests = s.site.Requests(s.site.IndexPath(Edited));
        EXPECT_LE(c.indexRequestsAtLeast, indexRequests);
        EXPECT_GE(c.indexRequestsAtMost, indexRequests);
        const bool packsUsed = c.listPacks && c.usePacks;
        // The added file has no old copy: its pack, whole and without its index, unless packs
        // are not used at all.
        EXPECT_EQ(0, s.site.Requests(s.site.IndexPath(Added)));
        EXPECT_EQ(c.archivesOfAdded >= 0 ? c.archivesOfAdded : (packsUsed ? 0 : 1), s.site.ArchiveRequests(Added));
        if (!packsUsed) {
            EXPECT_EQ(0, s.PackRequests());
        }
        EXPECT_EQ(0, s.site.ArchiveRequests(Kept));
        EXPECT_EQ(0, s.site.Requests(s.site.PackPath(Kept)) + s.site.Requests(s.site.IndexPath(Kept)));
        // The run log tells support what packs did, and why a file took its archive.
        const std::string log = s.game.Read("torvane.log");
        EXPECT_EQ(packsUsed, log.find("packs: ") != std::string::npos) << log;
        EXPECT_EQ(c.fellBack > 0, log.find("taking the archive for ") != std::string::npos) << log;
        // The player sees the same steps either way.
        const std::vector<std::string> visible = VisibleSteps(outcome.Steps);
        for (const std::string& path : {Edited, Added})
            for (const char* step : {"Downloading ", "Extracting "})
                EXPECT_NE(std::find(visible.begin(), visible.end(), Shown(step + path)), visible.end()) << step << path;
    }
}

// A fresh install asks once for each file, its whole pack and no index; the list is the run's
// only other request. Small files' packs are asked for while the check runs, the others by the
// fetch; an empty file's pack is one empty frame.
TEST(PackRun, AFreshInstallAsksOnceForEachFile) {
    const std::map<std::string, std::string> files = {
        {"system\\small.dat", NoiseBytes(20000, 21)},
        {"system\\empty.dat", ""},
        {"system\\runs.dat", std::string(700000, 'a')},
        {"maps\\mid.unr", NoiseBytes(300000, 22)},
        {"maps\\big.unr", NoiseBytes(1500000, 23)},
    };
    UpdateSite site;
    ListText list;
    list.Packs = true;
    for (const auto& [path, contents] : files) {
        site.Publish(path, contents);
        site.PublishPack(path);
        list.Critical.push_back(site.Entry(path));
    }
    site.PublishList(list.Text());
    site.Server().HonourRanges(true);
    TempDir game;

    const RunOutcome outcome = RunUpdate(game.Path(), site, RunSettings());

    EXPECT_EQ("All the files have been updated", outcome.Status);
    EXPECT_EQ(0u, outcome.FellBack);
    for (const auto& [path, contents] : files) {
        SCOPED_TRACE(path);
        EXPECT_EQ(contents, game.Read(ReplaceAll(path, "\\", "/")));
        EXPECT_EQ(1, site.Requests(site.PackPath(path)));
        EXPECT_EQ(0, site.Requests(site.IndexPath(path)));
        EXPECT_EQ(0, site.ArchiveRequests(path));
    }
    EXPECT_EQ(static_cast<int>(files.size()) + 1, site.Server().TotalRequests());
}

TEST(PackRun, APartOfTheArchiveLeftByAnEarlierRunGoesOnceThePackBringsTheFile) {
    Site s(true);
    const std::string partial = NoiseBytes(4000, 7);
    s.game.Write("system/edited.dat.bz2", partial);
    WriteResumeRecord((s.game / "system/edited.dat.bz2"), ResumeRecord{"\"an etag\"", 123456});
    ASSERT_TRUE(ReadResumeRecord(s.game / "system/edited.dat.bz2"));

    const RunOutcome outcome = RunUpdate(s.game.Path(), s.site, RunSettings{});

    EXPECT_EQ("All the files have been updated", outcome.Status);
    EXPECT_EQ(0, s.site.ArchiveRequests(Edited));
    // The folder holds the listed files and nothing else: no part, no record.
    EXPECT_EQ(Published, s.Folder());
}

TEST(PackRun, AnEditedFileMovesOnlyItsChangedChunks) {
    Site s(true);
    const RunOutcome outcome = RunUpdate(s.game.Path(), s.site, RunSettings());
    ASSERT_EQ(Published, s.Folder());
    const uint64_t sent = s.site.Server().BodyBytes("/updater/" + s.site.PackPath(Edited));
    // Two edits touch at most a few chunks of 64 KiB on average; the rest is the old copy's.
    // Their two ranges come in one request.
    EXPECT_EQ(1, s.site.Requests(s.site.PackPath(Edited)));
    const std::string asked = s.site.Server().LastRange("/updater/" + s.site.PackPath(Edited));
    EXPECT_EQ(1, std::count(asked.begin(), asked.end(), ',')) << asked;
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, NewEdited().size() / 4);
    EXPECT_GT(outcome.Reused, NewEdited().size() * 3 / 4);
    EXPECT_LE(outcome.Reused, NewEdited().size());
    // What the run counts as downloaded is what the server sent for the queued files.
    const uint64_t served = sent + s.site.Server().BodyBytes("/updater/" + s.site.IndexPath(Edited)) +
                            s.site.Server().BodyBytes("/updater/" + s.site.PackPath(Added)) +
                            s.site.Server().BodyBytes("/updater/" + s.site.IndexPath(Added));
    EXPECT_EQ(served, outcome.Downloaded);
    EXPECT_EQ(0u, outcome.FellBack);
    // What a view shows as it goes: the packs' bytes as they came, and the run's total brought
    // from the listed archives' sizes down to what the plans fetch.
    const uint64_t packBytes = sent + s.site.Server().BodyBytes("/updater/" + s.site.PackPath(Added));
    EXPECT_EQ(packBytes, outcome.Received);
    const int64_t listed = static_cast<int64_t>(s.site.ArchiveSize(Edited) + s.site.ArchiveSize(Added));
    EXPECT_EQ(static_cast<int64_t>(packBytes), listed + outcome.Replanned);
}

// A host that goes silent on a pack's index costs the file nothing: where the silence ran out of
// time the host is left out and the archive comes from the mirror; where it reads as a cut-short
// answer (WinINet), the index is asked for again. Either way the silent host is never asked for
// the archive.
TEST(PackRun, AHostSilentOnAnIndexNeverCostsTheFile) {
    Site s(true);
    UpdateSite mirror;
    mirror.Publish(Edited, NewEdited());
    mirror.Publish(Added, NoiseBytes(300000, 2));
    mirror.Publish(Kept, NoiseBytes(50000, 3));
    for (const std::string& path : {Edited, Added, Kept})
        mirror.PublishPack(path);
    mirror.Server().HonourRanges(true);
    ListText list;
    list.Packs = true;
    list.Critical = {mirror.Entry(Edited), mirror.Entry(Added), mirror.Entry(Kept)};
    mirror.PublishList(list.Text());
    // The first host holds the edited file's index back; the check asks for it ahead.
    s.site.Server().PauseOnce("/updater/" + s.site.IndexPath(Edited), 0);
    RunSettings settings;
    settings.Mirrors = {mirror.BaseUrl()};
    settings.PrepareWorker = [](GFilesThread& worker) { worker.UseHttpLimits(ShortLimits()); };
    const RunOutcome outcome = RunUpdate(s.game.Path(), s.site, settings);
    EXPECT_EQ("All the files have been updated", outcome.Status);
    EXPECT_EQ(Published, s.Folder());
    EXPECT_EQ(0, s.site.ArchiveRequests(Edited));
    EXPECT_LE(outcome.FellBack, 1u);
    EXPECT_EQ(static_cast<int>(outcome.FellBack), mirror.ArchiveRequests(Edited));
    s.site.Server().Resume();
}

// A disk that fills up while a file is written fails that file and the run where it stands: no
// archive is downloaded in place of a pack, and nothing the run wrote stays to take the room
// left. A part an earlier run left for resuming, which this run never wrote to, stays.
TEST(PackRun, AFullDiskFailsTheRunWithoutDownloadingAgainAndLeavesNoPartialFiles) {
    struct Case {
        const char* name;
        bool usePacks;
        const char* fullFor;  // the files whose writes fail past fullPast bytes, by their ending
        uint64_t fullPast;
        bool earlierPart;     // an earlier run left a part of the added file's archive, with its record
    };
    // Past the size at which a part of an archive is kept for resuming.
    const Case cases[] = {
        {"assembling a pack", true, ".torvane-part", 100000, true},
        {"writing an archive", false, ".bz2", 1100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site s(true);
        if (c.earlierPart) {
            s.game.Write("system/added.dat.bz2", NoiseBytes(4000, 7));
            WriteResumeRecord((s.game / "system/added.dat.bz2"), ResumeRecord{"\"an etag\"", 123456});
        }
        const std::map<std::string, std::string> before = s.Folder();
        std::vector<std::string> namesBefore = FilesBelow(s.game.Path());
        namesBefore.push_back("torvane.log");  // the one file the run adds, last in order
        RunSettings settings;
        settings.PrepareWorker = [&c](GFilesThread& worker) {
            worker.UsePacks = c.usePacks;
            worker.KeepRunLog = true;
        };
        struct FullDisk {
            FullDisk(const char* ending, uint64_t past) { platform::testing::FailWritesPast(ending, past); }
            ~FullDisk() { platform::testing::StopFailingWrites(); }
        };
        RunOutcome outcome;
        {
            const FullDisk full(c.fullFor, c.fullPast);
            outcome = RunUpdate(s.game.Path(), s.site, settings);
        }

        EXPECT_EQ("Update Failed", outcome.Status);
        ASSERT_FALSE(outcome.Failures.empty());
        EXPECT_NE(outcome.Failures.front().find("the local disk refused the write"), std::string::npos)
            << outcome.Failures.front();
        EXPECT_NE(outcome.Failures.front().find(c.fullFor), std::string::npos) << outcome.Failures.front();
        // The game files as they were; no working file, no part of an archive, no record of one.
        EXPECT_EQ(namesBefore, FilesBelow(s.game.Path()));
        EXPECT_TRUE(before == s.Folder());
        EXPECT_EQ(0u, outcome.FellBack);
        if (c.usePacks) {
            EXPECT_EQ(0, s.site.ArchiveRequests(Edited));
            EXPECT_EQ(0, s.site.ArchiveRequests(Added));
        }
        const std::string log = s.game.Read("torvane.log");
        EXPECT_EQ(log.find("taking the archive for "), std::string::npos) << log;
    }
}
