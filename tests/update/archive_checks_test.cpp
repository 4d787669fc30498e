// Whole runs against a server that sends what the list does not vouch for: another file in a
// listed file's place, a bomb, a body or a stream without end, an archive larger than listed.
// Each such file fails alone, the game folder keeps its old copy byte for byte, nothing of the
// file stays, and the files after it are still applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Bz2Bomb.h"
#include "tests/support/Bz2Compress.h"
#include "tests/update/RunFixture.h"
#include "tests/update/RunSteps.h"

using namespace testing_support;

namespace {

const std::string L2 = "system\\l2.exe";
const std::string Ini = "system\\l2.ini";
const std::string Map = "maps\\new\\world.unr";
const std::string OldL2 = "l2 program, old build";
const std::string NewL2 = "l2 program, new build";
const std::string OldIni = "[Engine]\r\nDetail=1\r\n";
const std::string NewIni = "[Engine]\r\nDetail=3\r\n";
const std::string NewMap = "world map data, version 2";
const std::string L2Path = "/updater/system/l2.exe.bz2";

const std::string Done = "All the files have been updated";
const std::string Failed = "Update Failed";

using Files = std::map<std::string, std::string>;

// The game's files; the run's table of the list ("torvane.files") has tests of its own.
Files ReadFiles(const TempDir& game) {
    Files files;
    for (const std::string& path : FilesBelow(game.Path()))
        if (path != "torvane.files")
            files[path] = game.Read(path);
    return files;
}

RunSettings Settings(int32_t createBackup = 0) {
    RunSettings settings;
    settings.CreateBackup = createBackup;
    return settings;
}

std::string EntryWith(const std::string& path, const std::string& contents, uint64_t size) {
    return path + "|" + Md5Hex(contents) + "|" + std::to_string(size);
}

// Less than a server sends of an endless body before it gives up: the client stopped it. (What
// it sends past the client's limit is what the buffers on the way hold, and what WinINet under
// Wine still drains from the connection as it closes the request: about a hundred MB.)
constexpr size_t StoppedEarly = HttpServer::EndlessMost / 2;

}  // namespace

TEST(ArchiveChecks, AFileTheListDoesNotVouchForNeverReplacesAGameFile) {
    struct Case {
        const char* name;
        // Puts the hostile archive in l2.exe's place; gives l2.exe's list entry.
        std::function<std::string(UpdateSite&)> serve;
        bool unpacked;      // it got as far as unpacking (else its download failed)
        const char* says;   // a piece of the reason the run keeps for it
        int32_t createBackup = 0;
    };
    const std::string swapped = Bz2Compress("a program nobody listed, with something inside");
    const Bz2Bomb bomb = ZeroBomb(40);  // about 200 MB of zeros in a few kB
    const std::string endlessStream = EndlessZeros(4096);
    const Case cases[] = {
        {"another valid archive in its place",
         [&](UpdateSite& site) {
             site.PublishRaw("system/l2.exe.bz2", swapped);
             return EntryWith(L2, NewL2, swapped.size());
         },
         true, "l2.exe.bz2: the unpacked file does not match the list's digest"},
        {"another valid archive in its place, with backups",
         [&](UpdateSite& site) {
             site.PublishRaw("system/l2.exe.bz2", swapped);
             return EntryWith(L2, NewL2, swapped.size());
         },
         true, "does not match the list's digest", 1},
        {"a bomb listed at its real size",
         [&](UpdateSite& site) {
             site.PublishRaw("system/l2.exe.bz2", bomb.Archive);
             return EntryWith(L2, NewL2, bomb.Archive.size());
         },
         true, "unpacks to more than 67108864 bytes"},
        {"a stream without end",
         [&](UpdateSite& site) {
             site.PublishRaw("system/l2.exe.bz2", endlessStream);
             return EntryWith(L2, NewL2, endlessStream.size());
         },
         true, "unpacks to more than"},
        {"a body without end",
         [&](UpdateSite& site) {
             site.Server().ServeEndless(L2Path);
             return EntryWith(L2, NewL2, 300000);
         },
         false, "l2.exe.bz2: the archive is larger than the list says (300000 bytes)"},
        {"a size field smaller than the archive",
         [&](UpdateSite& site) { return EntryWith(L2, NewL2, site.ArchiveSize(L2) - 1); }, false,
         "the archive is larger than the list says"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        site.Publish(L2, NewL2);
        site.Publish(Ini, NewIni);
        site.Publish(Map, NewMap);
        ListText list;
        list.Critical = {c.serve(site), site.Entry(Ini), site.Entry(Map)};
        site.PublishList(list.Text());
        TempDir game;
        game.Write("system/l2.exe", OldL2);
        game.Write("system/l2.ini", OldIni);

        const RunOutcome run = RunUpdate(game.Path(), site, Settings(c.createBackup));

        Files after = {{"system/l2.exe", OldL2}, {"system/l2.ini", NewIni}, {"maps/new/world.unr", NewMap}};
        if (c.createBackup == 1) {
            after["backup/system/l2.exe"] = OldL2;
            after["backup/system/l2.ini"] = OldIni;
        }
        EXPECT_EQ(ReadFiles(game), after);
        EXPECT_EQ(run.Status, Failed);
        EXPECT_EQ(run.FatalError, "");
        ASSERT_EQ(run.Failures.size(), 1u);
        EXPECT_NE(run.Failures[0].find(c.says), std::string::npos) << run.Failures[0];
        const Steps l2Steps = c.unpacked ? Fetch(L2) : Steps{Shown("Downloading " + L2)};
        EXPECT_EQ(VisibleSteps(run.Steps), Join({Begin(), Check({L2, Ini, Map}), l2Steps, Fetch(Ini), Fetch(Map), End(Failed)}));
        EXPECT_LT(site.Server().EndlessSent(L2Path), StoppedEarly);
    }
}

// The list and its signature are capped too: a server that sends either without end fails the
// run before anything is checked, and leaves nothing behind.
TEST(ArchiveChecks, AListOrSignatureWithoutEndFailsTheRun) {
    struct Case {
        const char* name;
        std::string endlessPath;
        std::string listArchive;  // in place of the list's archive when set
        bool signed_;
        Steps steps;
    };
    const Steps notFetched = Join({{"LockButtons()", Shown("Downloading updates list")}, End(Failed)});
    const Case cases[] = {
        {"a list without end", "/updater/files.lst.bz2", "", false, notFetched},
        {"a signature without end", "/updater/files.lst.bz2.minisig", "", true, notFetched},
        // About 300 MB of zeros, past the 256 MiB a list may hold.
        {"a list that is a bomb", "", ZeroBomb(60).Archive, false, Join({Begin(), {Shown(Failed)}, End(Failed)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        site.Publish(L2, NewL2);
        ListText list;
        list.Critical = {site.Entry(L2)};
        site.PublishList(list.Text());
        if (!c.listArchive.empty())
            site.PublishRaw("files.lst.bz2", c.listArchive);
        if (!c.endlessPath.empty())
            site.Server().ServeEndless(c.endlessPath);
        TempDir game;
        game.Write("system/l2.exe", OldL2);
        RunSettings settings;
        // Any well-formed key: the signature never gets as far as being checked.
        if (c.signed_)
            settings.ListPublicKey = "RWQAAQIDBAUGByAhIiMkJSYnKCkqKywtLi8wMTIzNDU2Nzg5Ojs8PT4/";

        const RunOutcome run = RunUpdate(game.Path(), site, settings);

        EXPECT_EQ(run.Status, Failed);
        EXPECT_EQ(run.FatalError, "");
        EXPECT_EQ(VisibleSteps(run.Steps), c.steps);
        EXPECT_EQ(ReadFiles(game), (Files{{"system/l2.exe", OldL2}}));
        EXPECT_EQ(site.ArchiveRequests(L2), 0);
        if (!c.endlessPath.empty()) {
            EXPECT_LT(site.Server().EndlessSent(c.endlessPath), StoppedEarly);
        }
        if (c.signed_) {
            EXPECT_NE(run.ListRefused, "");
        }
    }
}

// Sizes past 2^31 - 1 are read whole: the file is fetched and replaced, and the file gauge shows
// the size scaled by the same factor as the bytes that come in.
TEST(ArchiveChecks, ASizeFieldPastTwoGibibytesUpdates) {
    UpdateSite site;
    site.Publish(L2, NewL2);
    ListText list;
    list.Critical = {EntryWith(L2, NewL2, 3000000000ull)};
    site.PublishList(list.Text());
    TempDir game;
    game.Write("system/l2.exe", OldL2);

    const RunOutcome run = RunUpdate(game.Path(), site, Settings());

    EXPECT_EQ(run.FatalError, "");
    EXPECT_EQ(run.Status, Done);
    EXPECT_EQ(ReadFiles(game), (Files{{"system/l2.exe", NewL2}}));
    const Steps& steps = run.Steps;
    const auto download = std::find(steps.begin(), steps.end(), Shown("Downloading " + L2));
    ASSERT_NE(download, steps.end());
    ASSERT_NE(download + 1, steps.end());
    EXPECT_EQ(*(download + 1), "SetGaugeMax(0, 1500000000)");
}
