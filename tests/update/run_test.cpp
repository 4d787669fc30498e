// Whole update runs against a real server on loopback, in temporary game folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/Bz2Compress.h"
#include "tests/support/ScopedCurrentDir.h"
#include "tests/update/RunFixture.h"
#include "tests/update/RunSteps.h"
#include "update/run/GetFilesThr.h"
#include "data/ListEntry.h"
#include "tests/support/QueuedMailbox.h"
#include "data/WorkingNames.h"

using namespace testing_support;

namespace {

// The list names files with backslashes, while the game folder side of these tests uses slashes,
// as in the Files maps and Slashed, so one file goes by two spellings.
const std::string L2 = "system\\l2.exe";
const std::string Ini = "system\\l2.ini";
const std::string Map = "maps\\new\\world.unr";  // in a folder no game folder has yet
// Game files named like the temporaries of other programs: the run's own never meet them.
const std::string L2Part = "system\\l2.exe.part";
const std::string ListPart = "files.lst.part";
const std::string Spaced = "maps\\new world.unr";  // a blank, which a URL may not hold as it is
// Before every WholeRuns case, each path here gets an archive on the site, listed or not. That
// lets the loop prove that an unlisted or unqueued archive is never requested.
const std::vector<std::string> Published = {L2, Ini, Map, L2Part, ListPart, Spaced};

// Keyed by list path. It must hold every path in Published, because the loop reads it with at(),
// which throws on a missing key.
const std::map<std::string, std::string> NewContents = {
    {L2, "l2 program, new build"}, {Ini, "[Engine]\r\nDetail=3\r\n"}, {Map, "world map data, version 2"},
    {L2Part, "a game file named like a temporary"}, {ListPart, "another one, beside the list"},
    {Spaced, "a map in a file whose name has a blank"}};
// These differ from the published contents, so a game file holding them counts as changed and is
// queued once its section is checked.
const std::string OldL2 = "l2 program, old build";
const std::string OldIni = "[Engine]\r\nDetail=1\r\n";

// The two status texts a run ends with. Cases where nothing was fetched expect an empty status
// instead.
const std::string Done = "All the files have been updated";
const std::string Failed = "Update Failed";

// The cases expect this step, with 5, only when the settings revision is below 5. Equal or higher
// revisions, with or without a full check, leave it out.
Steps Rev(int revision) { return {"UpdateRevision(" + std::to_string(revision) + ")"}; }

// Game folder files, "/" between folders.
using Files = std::map<std::string, std::string>;

// For example, "maps\\new\\world.unr" becomes "maps/new/world.unr". Adding ".bz2" then gives the
// archive's name on the server and in the game folder.
std::string Slashed(const std::string& listPath) { return ReplaceAll(listPath, "\\", "/"); }

// Paths are relative to the game folder, for example "backup/system/l2.exe".
void WriteFiles(const TempDir& game, const Files& files) {
    for (const auto& [path, contents] : files)
        game.Write(path, contents);
}

// The game's files; the run's table of the list ("torvane.files") has tests of its own.
Files ReadFiles(const TempDir& game) {
    // Leaving "torvane.files" out lets RunCase::after list only game files and leftovers, such as
    // the pieces of an archive cut short.
    Files files;
    for (const std::string& path : FilesBelow(game.Path()))
        if (path != "torvane.files")
            files[path] = game.Read(path);
    return files;
}

// Each queued line is parsed and only its path is kept. The queue's order is then compared without
// hashes or sizes.
std::vector<std::string> QueuedPaths(const TStringList& queue) {
    std::vector<std::string> paths;
    for (const std::string& line : queue)
        paths.push_back(ParseListEntry(line).Path);
    return paths;
}

// One row of the WholeRuns table, filled by aggregate initialisation in field order. The fields
// from withCritical on have defaults, so cases that need them build a named object and set them
// afterwards.
struct RunCase {
    const char* name;
    Files before;
    // Placed in the list's critical and normal sections in this order. The expected queue follows
    // the same order.
    std::vector<std::string> critical;  // list paths
    std::vector<std::string> normal;
    RunSettings settings;
    // List paths the run is expected to queue, in order. A queued file may still go unfetched when
    // an earlier download fails.
    std::vector<std::string> queue;
    std::vector<std::string> fetched;  // archives requested, once each; the others never
    Files after;                       // every file of the game folder afterwards
    std::string status;
    Steps steps;
    // When false, the list is written without a critical section at all, not with an empty one.
    bool withCritical = true;
    std::vector<std::string> withdrawn;  // archives gone from the server
    std::vector<std::string> garbled;    // archives that are no bzip2
    std::vector<std::string> cutShort;   // list paths whose archive breaks off after CutBytes
    bool listWithdrawn = false;
    bool listGarbled = false;
};

// Positional helper. For example, Settings(4, false, 1) means revision 4, no forced full check,
// backups on and a base URL with a trailing slash. Connections keeps RunSettings' default unless a
// case sets it.
RunSettings Settings(int32_t revision, bool forceFull = false, int32_t createBackup = 0, bool slash = true) {
    RunSettings settings;
    settings.Revision = revision;
    settings.ForceFull = forceFull;
    settings.CreateBackup = createBackup;
    settings.TrailingSlash = slash;
    return settings;
}

// Where the server breaks off an archive it cuts short.
constexpr size_t CutBytes = 10;

// Namespace-scope objects in one file are initialised in order of definition, so these copies come
// after NewContents is filled.
const std::string NewL2 = NewContents.at(L2);
const std::string NewIni = NewContents.at(Ini);
const std::string NewMap = NewContents.at(Map);

}  // namespace

// Each case gets a fresh site and game folder, so nothing carries over between rows. SCOPED_TRACE
// tags each failure with the case name.
TEST(UpdateRun, WholeRuns) {
    std::vector<RunCase> cases;
    // An empty folder at revision 0 checks both sections and fetches everything. The run creates
    // "maps/new" for the map on its way.
    cases.push_back({"fresh install", {}, {L2}, {Ini, Map}, Settings(0),
                     {L2, Ini, Map}, {L2, Ini, Map},
                     {{"system/l2.exe", NewL2}, {"system/l2.ini", NewIni}, {"maps/new/world.unr", NewMap}},
                     Done,
                     Join({Begin(), Check({L2}), Check({Ini, Map}), Fetch(L2), Fetch(Ini), Fetch(Map), Rev(5), End(Done)})});
    // Both files already match. Nothing is queued and the status stays empty, yet the revision
    // step still appears because 4 is below 5.
    cases.push_back({"nothing to do", {{"system/l2.exe", NewL2}, {"system/l2.ini", NewIni}}, {L2}, {Ini}, Settings(4),
                     {}, {}, {{"system/l2.exe", NewL2}, {"system/l2.ini", NewIni}},
                     "",
                     Join({Begin(), Check({L2}), Check({Ini}), Rev(5), End("")})});
    // With the revision equal, only the critical section is checked, so the outdated ini stays as
    // it was.
    cases.push_back({"one changed critical file, revision equal", {{"system/l2.exe", OldL2}, {"system/l2.ini", OldIni}},
                     {L2}, {Ini}, Settings(5),
                     {L2}, {L2}, {{"system/l2.exe", NewL2}, {"system/l2.ini", OldIni}},
                     Done,
                     Join({Begin(), Check({L2}), Fetch(L2), End(Done)})});
    // A lower settings revision makes the normal section checked too, which catches the old ini.
    cases.push_back({"revision newer", {{"system/l2.exe", NewL2}, {"system/l2.ini", OldIni}}, {L2}, {Ini}, Settings(4),
                     {Ini}, {Ini}, {{"system/l2.exe", NewL2}, {"system/l2.ini", NewIni}},
                     Done,
                     Join({Begin(), Check({L2}), Check({Ini}), Fetch(Ini), Rev(5), End(Done)})});
    // ForceFull makes an equal revision check the normal section as well. No revision step
    // follows, since the revision is not below 5.
    cases.push_back({"revision equal with a full check", {{"system/l2.exe", NewL2}, {"system/l2.ini", OldIni}},
                     {L2}, {Ini}, Settings(5, true),
                     {Ini}, {Ini}, {{"system/l2.exe", NewL2}, {"system/l2.ini", NewIni}},
                     Done,
                     Join({Begin(), Check({L2}), Check({Ini}), Fetch(Ini), End(Done)})});
    // A settings revision above the list's checks the critical section only and writes no
    // revision, leaving the old ini alone.
    cases.push_back({"revision newer than the list's", {{"system/l2.exe", NewL2}, {"system/l2.ini", OldIni}},
                     {L2}, {Ini}, Settings(9),
                     {}, {}, {{"system/l2.exe", NewL2}, {"system/l2.ini", OldIni}},
                     "",
                     Join({Begin(), Check({L2}), End("")})});
    {
        // Without a critical section, the run goes straight to checking the normal one.
        RunCase c{"files_critical missing", {}, {}, {Ini}, Settings(4),
                  {Ini}, {Ini}, {{"system/l2.ini", NewIni}},
                  Done,
                  Join({Begin(), Check({Ini}), Fetch(Ini), Rev(5), End(Done)})};
        c.withCritical = false;
        cases.push_back(c);
    }
    // With backups on and a lower revision, the backup folder is emptied first: stale.txt and the
    // even older l2 go. Then each replaced file is copied there with its old contents. The new map
    // had no earlier file, so it gets no backup.
    cases.push_back({"backups with a newer revision: folder emptied, every replaced file kept",
                     {{"system/l2.exe", OldL2}, {"system/l2.ini", OldIni}, {"backup/stale.txt", "from an older run"},
                      {"backup/system/l2.exe", "an even older l2"}},
                     {L2}, {Ini, Map}, Settings(4, false, 1),
                     {L2, Ini, Map}, {L2, Ini, Map},
                     {{"system/l2.exe", NewL2}, {"system/l2.ini", NewIni}, {"maps/new/world.unr", NewMap},
                      {"backup/system/l2.exe", OldL2}, {"backup/system/l2.ini", OldIni}},
                     Done,
                     Join({Begin(), Check({L2}), Check({Ini, Map}), Fetch(L2), Fetch(Ini), Fetch(Map), Rev(5), End(Done)})});
    // At an equal revision, the backup folder keeps its earlier contents, and the replaced l2 is
    // added beside them.
    cases.push_back({"backups with an equal revision: folder left alone, replaced file kept",
                     {{"system/l2.exe", OldL2}, {"backup/stale.txt", "from an older run"}},
                     {L2}, {Ini}, Settings(5, false, 1),
                     {L2}, {L2},
                     {{"system/l2.exe", NewL2}, {"backup/stale.txt", "from an older run"}, {"backup/system/l2.exe", OldL2}},
                     Done,
                     Join({Begin(), Check({L2}), Fetch(L2), End(Done)})});
    {
        // The withdrawn l2 archive shows its download step but is never extracted. The map stays
        // queued but unrequested, and only the ini is written.
        RunCase c{"a failed download ends the loop", {}, {Ini, L2, Map}, {}, Settings(5),
                  {Ini, L2, Map}, {Ini, L2}, {{"system/l2.ini", NewIni}},
                  Failed,
                  Join({Begin(), Check({Ini, L2, Map}), Fetch(Ini), {Shown("Downloading " + L2)}, End(Failed)})};
        c.withdrawn = {"system/l2.exe.bz2"};
        // Over one connection nothing after the failing file is even asked for; with more, what
        // ran ahead is discarded (the mirror tests).
        c.settings.Connections = 1;
        cases.push_back(c);
    }
    {
        // The garbled archive downloads but fails to unpack. The old l2 stays, the map after it is
        // still applied, and the run ends Failed.
        RunCase c{"a failed unpack does not end the loop", {{"system/l2.exe", OldL2}}, {Ini, L2, Map}, {}, Settings(5),
                  {Ini, L2, Map}, {Ini, L2, Map},
                  {{"system/l2.ini", NewIni}, {"system/l2.exe", OldL2}, {"maps/new/world.unr", NewMap}},
                  Failed,
                  Join({Begin(), Check({Ini, L2, Map}), Fetch(Ini), Fetch(L2), Fetch(Map), End(Failed)})};
        c.garbled = {"system/l2.exe.bz2"};
        cases.push_back(c);
    }
    {
        // The broken-off l2 download fails, but the map after it is still fetched. The loop below
        // adds the partial archive and its resume file to the expected folder.
        RunCase c{"a file cut short fails, the later ones are applied", {{"system/l2.exe", OldL2}}, {Ini, L2, Map}, {},
                  Settings(5), {Ini, L2, Map}, {Ini, L2, Map},
                  {{"system/l2.ini", NewIni}, {"system/l2.exe", OldL2}, {"maps/new/world.unr", NewMap}},
                  Failed,
                  Join({Begin(), Check({Ini, L2, Map}), Fetch(Ini), {Shown("Downloading " + L2)}, Fetch(Map), End(Failed)})};
        c.cutShort = {L2};
        cases.push_back(c);
    }
    // The blank in the name has to be carried in the request. The file lands at "maps/new
    // world.unr".
    cases.push_back({"a listed path with a blank", {}, {Spaced}, {}, Settings(5),
                     {Spaced}, {Spaced}, {{"maps/new world.unr", NewContents.at(Spaced)}},
                     Done,
                     Join({Begin(), Check({Spaced}), Fetch(Spaced), End(Done)})});
    {
        // With the list unreachable, the run never reaches Begin's later steps and leaves the game
        // folder untouched.
        RunCase c{"list cannot be fetched", {{"system/l2.exe", OldL2}}, {L2}, {}, Settings(0),
                  {}, {}, {{"system/l2.exe", OldL2}},
                  Failed,
                  Join({{"LockButtons()", Shown("Downloading updates list")}, End(Failed)})};
        c.listWithdrawn = true;
        cases.push_back(c);
    }
    {
        // The list downloads, so Begin completes, but it fails to unpack. Failed is shown and no
        // file is checked.
        RunCase c{"list cannot be unpacked", {{"system/l2.exe", OldL2}}, {L2}, {}, Settings(0),
                  {}, {}, {{"system/l2.exe", OldL2}},
                  Failed,
                  Join({Begin(), {Shown(Failed)}, End(Failed)})};
        c.listGarbled = true;
        cases.push_back(c);
    }
    // The two temporary-like files already match and are not queued. Updating l2 beside them must
    // leave both in place.
    cases.push_back({"listed files named like temporaries survive their neighbours' update",
                     {{"system/l2.exe", OldL2}, {"system/l2.exe.part", NewContents.at(L2Part)},
                      {"files.lst.part", NewContents.at(ListPart)}},
                     {L2, L2Part, ListPart}, {}, Settings(5),
                     {L2}, {L2},
                     {{"system/l2.exe", NewL2}, {"system/l2.exe.part", NewContents.at(L2Part)},
                      {"files.lst.part", NewContents.at(ListPart)}},
                     Done,
                     Join({Begin(), Check({L2, L2Part, ListPart}), Fetch(L2), End(Done)})});
    // Both base URL forms must reach the same archive. Only the trailing slash differs between
    // these two cases.
    cases.push_back({"base URL without the trailing slash", {{"system/l2.exe", OldL2}}, {L2}, {Ini}, Settings(5, false, 0, false),
                     {L2}, {L2}, {{"system/l2.exe", NewL2}},
                     Done,
                     Join({Begin(), Check({L2}), Fetch(L2), End(Done)})});
    cases.push_back({"base URL with the trailing slash", {{"system/l2.exe", OldL2}}, {L2}, {Ini}, Settings(5, false, 0, true),
                     {L2}, {L2}, {{"system/l2.exe", NewL2}},
                     Done,
                     Join({Begin(), Check({L2}), Fetch(L2), End(Done)})});

    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        // Archives are published before the list, since the list's entries are taken from the
        // site. Withdrawing and garbling come after, replacing what was published.
        for (const std::string& path : Published)
            site.Publish(path, NewContents.at(path));
        ListText list;
        list.WithCritical = c.withCritical;
        for (const std::string& path : c.critical)
            list.Critical.push_back(site.Entry(path));
        for (const std::string& path : c.normal)
            list.Normal.push_back(site.Entry(path));
        site.PublishList(list.Text());
        for (const std::string& archive : c.withdrawn)
            site.Withdraw(archive);
        for (const std::string& archive : c.garbled)
            site.Garble(archive);
        if (c.listWithdrawn)
            site.Withdraw("files.lst.bz2");
        if (c.listGarbled)
            site.Garble("files.lst.bz2");
        // What came of a file cut short stays for the next run, with what it needs to go on.
        Files after = c.after;
        // The expected resume file holds the server's validator and the archive's full size, each
        // ended by CRLF, beside the first CutBytes bytes of the archive.
        for (const std::string& path : c.cutShort) {
            const std::string archive = Slashed(path) + ".bz2";
            site.Server().CutShortOnce("/updater/" + archive, CutBytes);
            after[archive] = site.Archive(path).substr(0, CutBytes);
            after[archive + ResumeSuffix] =
                site.Server().ValidatorOf(site.Archive(path)) + "\r\n" + std::to_string(site.ArchiveSize(path)) + "\r\n";
        }
        TempDir game;
        WriteFiles(game, c.before);

        const RunOutcome run = RunUpdate(game.Path(), site, c.settings);

        EXPECT_EQ(QueuedPaths(run.Queue), c.queue);
        EXPECT_EQ(ReadFiles(game), after);
        EXPECT_EQ(run.Status, c.status);
        EXPECT_EQ(VisibleSteps(run.Steps), c.steps);
        // Every case, failed ones included, must end with the buttons unlocked and no fatal error
        // recorded.
        EXPECT_FALSE(run.ButtonsLocked);
        EXPECT_EQ(run.FatalError, "");
        // An archive gone from every host may have gone with a publish: the list is asked for
        // again, and once more a moment later when it came back the same.
        EXPECT_EQ(site.Requests("files.lst.bz2"), c.withdrawn.empty() ? 1 : 3);
        // An archive named in fetched counts exactly one request, even when it was garbled or cut
        // short. Any other published archive must count none.
        for (const std::string& path : Published) {
            const bool fetched = std::find(c.fetched.begin(), c.fetched.end(), path) != c.fetched.end();
            EXPECT_EQ(site.ArchiveRequests(path), fetched ? 1 : 0) << path;
        }
    }
}

// Every request of a run over one connection, the list and each archive, goes over that one
// connection: many small files must not pay for a connection each.
TEST(UpdateRun, ARunFetchesEverythingOverOneConnection) {
    // Forty small critical files make the per-file cost of a new connection visible. The server's
    // count of connections must stay at 1 across the list and every archive.
    UpdateSite site;
    ListText list;
    for (int i = 0; i < 40; ++i) {
        const std::string path = "textures\\t" + std::to_string(i) + ".utx";
        site.Publish(path, "texture " + std::to_string(i));
        list.Critical.push_back(site.Entry(path));
    }
    site.PublishList(list.Text());
    TempDir game;
    RunSettings settings = Settings(5);
    settings.Connections = 1;

    const RunOutcome run = RunUpdate(game.Path(), site, settings);

    EXPECT_EQ(run.Status, Done);
    EXPECT_EQ(site.Requests("files.lst.bz2"), 1);
    // t39 is the last texture published, so its one request shows the run got through to the end.
    EXPECT_EQ(site.ArchiveRequests("textures\\t39.utx"), 1);
    EXPECT_EQ(site.Server().Connections(), 1u);
}

// The run after one that was cut short continues the archive where it broke off when the
// server takes ranges, and fetches it again whole when it does not; either way the file is
// unpacked and replaced as usual.
TEST(UpdateRun, AFileCutShortIsFinishedByTheNextRun) {
    // The same two runs are made against a server that honours range requests and one that ignores
    // them.
    for (const bool ranges : {true, false}) {
        SCOPED_TRACE(ranges ? "a server that takes ranges" : "a server that ignores them");
        UpdateSite site;
        std::string big;
        // The loop stops once big reaches 300000 bytes. The numbers vary from line to line.
        for (int i = 0; big.size() < 300000; ++i)
            big += "line " + std::to_string(i * 7919 % 100003) + "\r\n";
        site.Publish(L2, big);
        site.Publish(Ini, NewIni);
        site.Server().HonourRanges(ranges);
        ListText list;
        list.Critical = {site.Entry(L2), site.Entry(Ini)};
        site.PublishList(list.Text());
        // Cutting at half the archive leaves a partial file whose size the first run's check
        // compares exactly.
        const size_t cut = site.ArchiveSize(L2) / 2;
        site.Server().CutShortOnce("/updater/system/l2.exe.bz2", cut);
        TempDir game;
        game.Write("system/l2.exe", OldL2);

        // The first run fails on l2 but still applies the ini. Exactly the cut bytes of the
        // archive stay in the game folder.
        const RunOutcome first = RunUpdate(game.Path(), site, Settings(5));
        EXPECT_EQ(first.Status, Failed);
        EXPECT_EQ(game.Read("system/l2.exe"), OldL2);
        EXPECT_EQ(game.Read("system/l2.ini"), NewIni);
        EXPECT_EQ(game.Read("system/l2.exe.bz2").size(), cut);

        const RunOutcome second = RunUpdate(game.Path(), site, Settings(5));
        EXPECT_EQ(second.Status, Done);
        EXPECT_EQ(VisibleSteps(second.Steps), Join({Begin(), Check({L2, Ini}), Fetch(L2), End(Done)}));
        // The second run asks for the rest from the cut offset in both rounds. When the server
        // ignores the range, the run must take the whole archive it gets back.
        EXPECT_EQ(site.Server().LastRange("/updater/system/l2.exe.bz2"), "bytes=" + std::to_string(cut) + "-");
        EXPECT_TRUE(game.Read("system/l2.exe") == big);
        // After success, neither the partial archive nor its resume file remains.
        EXPECT_EQ(FilesBelow(game.Path()), (std::vector<std::string>{"system/l2.exe", "system/l2.ini", "torvane.files"}));
        EXPECT_EQ(site.ArchiveRequests(L2), 2);
    }
}

// The exact steps of a run with one replaced file, gauges included (the file progress moves
// with the bytes and is left out). The size field of the entry sets the file gauge while the
// file downloads; the archive's size sets it while it unpacks.
TEST(UpdateRun, EveryStepOfOneReplacedFile) {
    UpdateSite site;
    site.Publish(L2, NewL2);
    ListText list;
    // The size field, 4242, is given by hand and differs from every real size. That way the
    // expected gauge maximum during download can only come from the entry.
    list.Critical = {L2 + "|" + Md5Hex(NewL2) + "|4242"};
    site.PublishList(list.Text());
    TempDir game;
    game.Write("system/l2.exe", OldL2);

    const RunOutcome run = RunUpdate(game.Path(), site, Settings(5));

    const std::string listSize = std::to_string(site.ListArchiveSize());
    const std::string l2Size = std::to_string(site.ArchiveSize(L2));
    // Compared whole, not through VisibleSteps, so every gauge step and its order count.
    const Steps expected = {
        "LockButtons()",
        Shown("Downloading updates list"),
        // No gauge maximum before the list has come in.
        Shown(""),
        "SetGaugeMax(0, " + listSize + ")",
        Shown("Checking files"),
        "SetGaugeMax(1, 0)",
        "SetTotalProgress(0)",
        Shown("Checking system\\l2.exe"),
        "SetTotalProgress(0)",
        Shown(""),
        "SetGaugeMax(1, 0)",
        Shown("Downloading system\\l2.exe"),
        "SetGaugeMax(0, 4242)",
        Shown("Extracting system\\l2.exe"),
        "SetGaugeMax(0, " + l2Size + ")",
        "SetTotalProgress(1)",
        "SetTotalProgress(0)",
        Shown(Done),
        "UnlockButtons()",
    };
    EXPECT_EQ(run.Steps, expected);
    EXPECT_EQ(game.Read("system/l2.exe"), NewL2);
}

TEST(UpdateRun, RunsOnItsOwnThreadAndReportsOnTheMainOne) {
    UpdateSite site;
    site.Publish(L2, NewL2);
    site.Publish(Ini, NewIni);
    ListText list;
    list.Rev = "12";
    list.Critical = {site.Entry(L2)};
    list.Normal = {site.Entry(Ini)};
    site.PublishList(list.Text());
    TempDir game;
    // The worker is given a base URL and a revision but no folder, so the game folder is made the
    // current directory for this test.
    ScopedCurrentDir inGame(game.Path());

    RecordingView view;
    QueuedMailbox mailbox;
    // Resume starts the worker. RunUntil delivers its queued view calls on this thread until
    // OnTerminate sets ended, or fails after 60 seconds. WaitFor then waits for the worker to
    // finish.
    GFilesThread worker(view, mailbox);
    worker.BaseUrl = site.BaseUrl(false);
    worker.Revision = 11;
    bool ended = false;
    worker.OnTerminate = [&ended] { ended = true; };
    worker.Resume();
    ASSERT_TRUE(mailbox.RunUntil([&ended] { return ended; }, std::chrono::seconds(60)));
    worker.WaitFor();

    // Zero means every view call came through the mailbox on the test's thread.
    EXPECT_EQ(view.OffThreadCalls(), 0);
    EXPECT_EQ(view.Status(), Done);
    // The list's revision, "12", reaches both the view and worker.Revision, which started at 11.
    EXPECT_EQ(view.Revision(), "12");
    EXPECT_EQ(worker.Revision, 12);
    EXPECT_FALSE(view.ButtonsLocked());
    EXPECT_EQ(game.Read("system/l2.exe"), NewL2);
    EXPECT_EQ(game.Read("system/l2.ini"), NewIni);
}

TEST(UpdateRun, UnreachableServerFailsTheRun) {
    TempDir game;
    // A refused connection fails the run at the list download. Nothing is written, not even a
    // partial list.
    const RunOutcome run = RunUpdateAt(game.Path(), RefusedBaseUrl(), Settings(0));
    EXPECT_EQ(run.Status, Failed);
    EXPECT_EQ(VisibleSteps(run.Steps), Join({{"LockButtons()", Shown("Downloading updates list")}, End(Failed)}));
    EXPECT_EQ(FilesBelow(game.Path()), std::vector<std::string>{});
}

// Faults of the list or the disk outside the guarded steps still end the run properly: shown
// as failed, no list left behind, the buttons back.
TEST(UpdateRun, UnexpectedErrorsEndTheRunWithTheButtonsBack) {
    // Each case breaks one thing in the list, the disk or the view. errorMentions is a piece that
    // FatalError must contain, with "''" standing for an empty value.
    struct FaultCase {
        const char* name;
        ListText list;
        Files before;
        RunSettings settings;
        const char* errorMentions;  // a piece of the recorded reason
        std::string failingStep;    // a view step that fails; "" for none
    };
    UpdateSite site;
    site.Publish(L2, NewL2);
    site.Publish(Map, NewMap);
    const std::string l2 = site.Entry(L2);
    // Builds a list with the one l2 entry, then applies the case's change to it.
    auto With = [&](auto change) {
        ListText list;
        list.Critical = {l2};
        change(list);
        return list;
    };
    // The two folder cases put a plain file where the run must create a folder.
    const FaultCase cases[] = {
        {"Rev missing", With([](ListText& l) { l.Rev = ""; }), {}, Settings(0), "''", ""},
        {"Rev not a number", With([](ListText& l) { l.Rev = "five"; }), {}, Settings(0), "five", ""},
        {"ModHosts missing", With([](ListText& l) { l.ModHosts = ""; }), {}, Settings(0), "''", ""},
        {"ModHosts not a number", With([](ListText& l) { l.ModHosts = "yes"; }), {}, Settings(0), "yes", ""},
        {"entry with two fields", With([](ListText& l) { l.Critical = {"system\\l2.exe|0123abc"}; }), {}, Settings(0),
         "system\\l2.exe|0123abc", ""},
        {"size not a number",
         With([&](ListText& l) { l.Critical = {L2 + "|" + Md5Hex(NewL2) + "|big"}; }), {}, Settings(0), "big", ""},
        {"self entry with two fields", With([](ListText& l) { l.Self = {"updater.exe|0123abc"}; }), {}, Settings(0),
         "updater.exe|0123abc", ""},
        {"folder that cannot be created", With([&](ListText& l) { l.Critical = {site.Entry(Map)}; }),
         {{"maps", "a file where the folder must go"}}, Settings(0), "maps", ""},
        {"backup folder that cannot be made", With([](ListText&) {}), {{"backup", "a file named like the folder"}},
         Settings(4, false, 1), "backup", ""},
        {"a step that fails", With([](ListText&) {}), {}, Settings(0), "window", Shown("Checking files")},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The site is shared by all fault cases; only the list is republished for each.
        site.PublishList(c.list.Text());
        TempDir game;
        WriteFiles(game, c.before);

        // The last argument prepares the view before the run. BeforeStep throws just as the named
        // step is about to be recorded.
        const RunOutcome run = RunUpdate(game.Path(), site, c.settings, [&c](RecordingView& view) {
            if (!c.failingStep.empty())
                view.BeforeStep = [&c](const std::string& step) {
                    if (step == c.failingStep)
                        throw std::runtime_error("the window is gone");
                };
        });

        EXPECT_FALSE(run.ButtonsLocked);
        EXPECT_EQ(run.Status, Failed);
        ASSERT_GE(run.Steps.size(), 2u);
        // Whatever broke, the last two recorded steps must be the usual failed ending.
        EXPECT_EQ(Steps(run.Steps.end() - 2, run.Steps.end()), End(Failed));
        EXPECT_NE(run.FatalError.find(c.errorMentions), std::string::npos) << run.FatalError;
        // Neither the list nor its archive may stay behind, and no revision may be written.
        EXPECT_FALSE(game.Exists("files.lst"));
        EXPECT_FALSE(game.Exists("files.lst.bz2"));
        EXPECT_EQ(run.Revision, "");
    }
}

// List paths that lead out of the game folder or name a device are refused like a file that
// failed to unpack: nothing is fetched or written for them, backups included, and the run
// goes on with the next entry.
TEST(UpdateRun, RefusesPathsOutsideTheGameFolder) {
    // Parent escapes with both separators, a drive path, rooted paths, and device names with and
    // without extensions.
    const std::vector<std::string> unsafe = {
        "..\\outside.txt", "system\\..\\..\\outside.txt", "system/../../outside.txt", "C:\\outside.txt",
        "\\outside.txt", "/outside.txt", "system\\CON", "system\\nul.txt", "LPT1.ini",
    };
    for (const std::string& path : unsafe) {
        SCOPED_TRACE(path);
        // The game folder sits inside root, so outside.txt lies one level above it.
        TempDir root;
        root.Write("outside.txt", "precious");
        root.Write("game/system/l2.exe", OldL2);
        UpdateSite site;
        site.Publish(L2, NewL2);
        // Wherever the request would end up, a valid archive waits for it.
        // Where a client that drops the ".." segments would end up, a valid archive waits.
        const std::string intruder = "written where it must not be";
        // Published at the server's root, where a ".." in a request URL would resolve.
        site.PublishAtRoot("outside.txt.bz2", Bz2Compress(intruder));
        ListText list;
        // The hash matches the intruder archive, so only the path decides refusal. The unsafe
        // entry is listed before l2, so the run must go on past it.
        list.Critical = {path + "|" + Md5Hex(intruder) + "|100", site.Entry(L2)};
        site.PublishList(list.Text());

        // The game folder is a folder of root, so that ".." lands somewhere watched.
        const RunOutcome run = RunUpdate(root / "game", site, Settings(5, false, 1));

        // Both entries are queued in order, but only l2 is fetched. The refused one turns the
        // status to Failed.
        EXPECT_EQ(QueuedPaths(run.Queue), (std::vector<std::string>{path, L2}));
        EXPECT_EQ(run.Status, Failed);
        EXPECT_EQ(VisibleSteps(run.Steps), Join({Begin(), Check({path, L2}), Fetch(L2), End(Failed)}));
        // Backups are on at an equal revision, so only l2 gets a backup. The refused path gets
        // none, and nothing appears anywhere else under root.
        EXPECT_EQ(FilesBelow(root.Path()),
                  (std::vector<std::string>{"game/backup/system/l2.exe", "game/system/l2.exe", "outside.txt"}));
        EXPECT_EQ(root.Read("outside.txt"), "precious");
        EXPECT_EQ(root.Read("game/system/l2.exe"), NewL2);
        EXPECT_EQ(site.ArchiveRequests(path), 0);
        // Zero requests at the root shows the unsafe path never became a request at all.
        EXPECT_EQ(site.Server().Requests("/outside.txt.bz2"), 0);
    }
}
