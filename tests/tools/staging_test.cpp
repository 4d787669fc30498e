// revert and promote: a bad publish is taken back under a higher revision, and a publish tried
// in a staging folder goes onto the served one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "data/md5.h"
#include "tests/support/TempDir.h"
#include "tests/tools/Bunzip.h"
#include "tests/tools/QuietProgress.h"
#include "tools/publish/sign/Keygen.h"
#include "tools/publish/sign/ListSigner.h"
#include "tools/publish/site/EarlierArchives.h"
#include "tools/publish/site/Publisher.h"
#include "tools/publish/site/PublishState.h"
#include "tools/publish/staging/Promote.h"
#include "tools/publish/staging/Revert.h"

namespace fs = std::filesystem;
using tools_testing::QuietProgress;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

namespace {

// What a folder serves as a launcher sees it: the list without its revision, and every listed
// file's content, each archive checked against its entry.
struct Served {
    // Taken from the list's "Rev|" line; 0 when there is none.
    int Rev = 0;
    std::string List;  // the Rev line left out
    // Maps each listed file's slash path to its unpacked content.
    std::map<std::string, std::string> Files;
    // Rev is left out of the comparison, so content served again under a higher revision compares
    // equal to the earlier publish.
    bool operator==(const Served& other) const { return List == other.List && Files == other.Files; }
};

// Unpacks OUTPUT/files.lst.bz2 and every archive it lists, and checks each archive against its
// entry as it goes.
Served Read(const std::string& folder) {
    Served served;
    const std::string list = tools_testing::BunzipFile(folder + "/files.lst.bz2");
    // The list's lines end in CRLF. start moves past each "\r\n" to the next line.
    for (size_t start = 0; start < list.size();) {
        const size_t end = list.find("\r\n", start);
        const std::string line = list.substr(start, end - start);
        start = end + 2;
        // The "Rev|N" line sets Rev and stays out of List, so lists that differ only in revision
        // compare equal.
        if (line.rfind("Rev|", 0) == 0) {
            served.Rev = std::stoi(line.substr(4));
            continue;
        }
        served.List += line + "\n";
        // A file entry reads "path|digest|size", so bar and second mark its two separators.
        const size_t bar = line.find('|'), second = line.find('|', bar + 1);
        // Section lines starting with '[', lines with fewer than two '|', and ModHosts lines are
        // kept in List but have no archive to read.
        if (line[0] == '[' || second == std::string::npos || line.rfind("ModHosts|", 0) == 0)
            continue;
        std::string relative = line.substr(0, bar);
        // The list stores backslash paths; they are turned into slashes to find the archive on
        // disk.
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // Each file's archive lies at its path plus ".bz2" under the served folder.
        const std::string archive = folder + "/" + relative + ".bz2";
        const std::string content = tools_testing::BunzipFile(archive);
        // The middle field must be the hex digest of the unpacked content.
        EXPECT_EQ(BytesDigestHex(content), line.substr(bar + 1, second - bar - 1)) << archive;
        // The last field is the archive's size on disk, not the size of the content.
        EXPECT_EQ(std::to_string(fs::file_size(archive)), line.substr(second + 1)) << archive;
        served.Files[relative] = content;
    }
    return served;
}

// Maps every entry under a folder to its bytes, or to "(folder)" for anything not a regular file.
// is_regular_file follows links, so a link to a file shows its target's bytes. A link to a folder
// shows as "(folder)" and is not entered, because recursive_directory_iterator does not follow
// folder links by default.
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        contents[entry.path().lexically_relative(folder).generic_string()] =
            entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : "(folder)";
    return contents;
}

// Holds a small client in source_ and the output folders in work_. The table-driven tests call its
// members from lambdas.
class StagingTest : public ::testing::Test {
public:  // the tables' steps work on the fixture
    // Five client files, two with the same bytes, so the shared-content paths get exercised.
    // l2.exe is the critical file, and publishes go to the staging folder with two jobs.
    void SetUp() override {
        source_.Write("system/l2.exe", "MZ game v1");
        source_.Write("system/l2.ini", "[Engine]\r\n");
        source_.Write("maps/a.unr", std::string(3000, 'a'));
        source_.Write("system/one.dat", "the same bytes");
        source_.Write("system/two.dat", "the same bytes");
        options_.Source = source_.Path();
        options_.Output = work_ / "stage";
        options_.Config.Critical = {"system/l2.exe"};
        options_.Jobs = 2;
    }
    // The fixture as a test starts with it, for each case of a table: no STAGING, no LIVE.
    void StartOver() {
        SetUp();
        fs::remove_all(Stage());
        fs::remove_all(Live());
    }
    // Publishes with a progress reporter that prints nothing.
    void Publish() {
        QuietProgress quiet;
        publish::Publish(options_, quiet);
    }
    std::string Stage() const { return work_ / "stage"; }
    std::string Live() const { return work_ / "live"; }

    // source_ is the client being published; work_ holds the stage and live output folders.
    TempDir source_, work_;
    publish::PublishOptions options_;
};

// For each kind of change, a revert must serve the content from before that change under the next
// revision, and a second revert must bring the change back.
TEST_F(StagingTest, RevertServesTheContentBeforeTheLastChangeUnderAHigherRevision) {
    const struct {
        const char* change;
        std::function<void(StagingTest&)> make;
    } cases[] = {
        {"a file changed", [](StagingTest& t) { t.source_.Write("system/l2.exe", "MZ game v2, broken"); }},
        {"two files of one content changed", [](StagingTest& t) {
             t.source_.Write("system/one.dat", "other bytes");
             t.source_.Write("system/two.dat", "other bytes");
         }},
        {"a file removed", [](StagingTest& t) { fs::remove(t.source_ / "maps/a.unr"); }},
        {"a file added", [](StagingTest& t) { t.source_.Write("maps/b.unr", "new map"); }},
        {"a host mapping", [](StagingTest& t) { t.options_.Config.Hosts = {{"10.0.0.5", "login.example.invalid"}}; }},
        {"the critical files", [](StagingTest& t) { t.options_.Config.Critical.push_back("system/*.ini"); }},
    };
    // Each case starts from two fresh publishes: the first gives revision 1, and the case's change
    // gives revision 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        StartOver();
        Publish();
        const Served first = Read(Stage());
        c.make(*this);
        Publish();
        const Served second = Read(Stage());
        // The case's change must be visible in what the stage folder serves, or the revert would
        // prove nothing.
        ASSERT_FALSE(second == first);
        ASSERT_EQ(second.Rev, 2);

        // The revert gets revision 3, not 1, so a launcher that already took 2 still accepts it as
        // newer.
        const publish::RevertSummary back = publish::Revert(Stage(), nullptr, false);
        EXPECT_EQ(back.Rev, 3);
        EXPECT_EQ(back.Restored, 1);
        Served now = Read(Stage());
        EXPECT_EQ(now.Rev, 3);
        // Compares list and files only; the revision is 3 while first's was 1.
        EXPECT_TRUE(now == first) << now.List;
        // Taken back in turn.
        publish::Revert(Stage(), nullptr, false);
        now = Read(Stage());
        EXPECT_EQ(now.Rev, 4);
        EXPECT_TRUE(now == second) << now.List;
        // A publish from the unchanged client goes on from there.
        Publish();
        EXPECT_EQ(Read(Stage()).Rev, 4);
        source_.Write("readme.txt", std::string("after ") + c.change);
        Publish();
        // A real change goes on from 4 to 5.
        EXPECT_EQ(Read(Stage()).Rev, 5);
    }
}

// Each case leaves the stage folder in a state revert cannot undo. Both a dry run and a real run
// must refuse with the expected parts of the message and change no file.
TEST_F(StagingTest, RevertRefusesWhatItCannotPutBackAndChangesNothing) {
    TempDir keys;
    publish::GenerateKeyPair(keys / "k.pub", keys / "k.key");
    // The callback supplies an empty password. The signer is captured by reference in the
    // signed-folder case below.
    const publish::ListSigner signer(publish::ReadSecretKey(keys / "k.key", [] { return std::string(); }));
    const struct {
        const char* why;
        std::function<void(StagingTest&)> prepare;
        std::vector<std::string> errors;  // each a part of the refusal: what is wrong, what to do
    } cases[] = {
        {"one publish only", [](StagingTest& t) { t.Publish(); },
         {" keeps no earlier publish to go back to (one is kept from the next publish that changes the list); to "
          "undo this one, publish the client as it should be"}},
        {"the kept archive is gone",
         [](StagingTest& t) {
             t.Publish();
             t.source_.Write("system/l2.exe", "MZ game v2");
             t.Publish();
             // Deletes the folder of kept archives, so revision 1's l2.exe archive can no longer
             // be restored.
             fs::remove_all(t.Stage() + "/" + publish::EarlierFolderName);
         },
         {"the archive of system\\l2.exe in revision 1 is no longer kept (",
          "); nothing was changed. Publish the client as revision 1 had it instead"}},
        {"a signed folder",
         [&](StagingTest& t) {
             // The folder is signed for both publishes. Signer is then cleared because StartOver
             // does not reset it, so later cases start unsigned.
             t.options_.Signer = &signer;
             t.Publish();
             t.source_.Write("system/l2.exe", "MZ game v2");
             t.Publish();
             t.options_.Signer = nullptr;
         },
         {" is signed (", "publish with --sign, or with --unsigned to replace it with an unsigned list on purpose"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StartOver();
        c.prepare(*this);
        // Snapshot of the stage folder, compared after both runs.
        const auto before = FolderContents(Stage());
        // The dry run is tried first, then the real one; each must throw.
        for (const bool dryRun : {true, false}) {
            try {
                publish::Revert(Stage(), nullptr, false, dryRun);
                ADD_FAILURE() << "reverted";
            } catch (const std::runtime_error& error) {
                for (const std::string& part : c.errors)
                    EXPECT_NE(std::string(error.what()).find(part), std::string::npos) << part << "\n" << error.what();
            }
        }
        // Neither refused run changed anything in the stage folder.
        EXPECT_EQ(FolderContents(Stage()), before);
    }
}

// Promotes staging publishes onto live three times, checking what is copied, what is kept and when
// an archive that left the list is finally deleted.
TEST_F(StagingTest, PromoteCopiesThePublishAndTakesRemovedArchivesAwayOnePromoteLater) {
    // LIVE was published into directly before, and keeps archives for its own revert.
    options_.Output = Live();
    // Two direct publishes into live make it keep an earlier archive, as the next check confirms.
    Publish();
    source_.Write("system/l2.ini", "[Engine]\r\nlive\r\n");
    Publish();
    ASSERT_TRUE(fs::exists(Live() + "/" + publish::EarlierFolderName));
    source_.Write("system/l2.ini", "[Engine]\r\n");
    options_.Output = Stage();
    // Revision 3, above live's 2, so promote accepts the staging folder. It is reset afterwards so
    // later publishes number themselves.
    options_.Config.Revision = 3;
    Publish();
    options_.Config.Revision.reset();
    publish::PromoteSummary summary = publish::Promote(Stage(), Live());
    EXPECT_EQ(summary.Rev, 3);
    EXPECT_TRUE(Read(Live()) == Read(Stage()));
    // After the promote, live has no folder of kept archives: staging's is not copied, and live's
    // own no longer stays.
    EXPECT_FALSE(fs::exists(Live() + "/" + publish::EarlierFolderName));

    fs::remove_all(Stage());
    fs::remove_all(Live());
    // Starts again with no live folder. Promoting revision 1 onto it must copy the list byte for
    // byte and leave no ".part" file.
    Publish();
    summary = publish::Promote(Stage(), Live());
    EXPECT_EQ(summary.Rev, 1);
    EXPECT_EQ(ReadFileBytes(Live() + "/files.lst.bz2"), ReadFileBytes(Stage() + "/files.lst.bz2"));
    EXPECT_TRUE(Read(Live()) == Read(Stage()));
    EXPECT_FALSE(fs::exists(Live() + "/files.lst.bz2.part"));
    // The publish state is copied too, so live now records revision 1.
    EXPECT_EQ(publish::LoadPublishState(Live() + "/" + publish::StateFileName).Rev, 1);

    // A file the publish never wrote, which later promotes must leave alone.
    testing_support::WriteFileBytes(Live() + "/index.html", "the live news");
    fs::remove(source_ / "maps/a.unr");
    source_.Write("system/l2.exe", "MZ game v2");
    Publish();
    summary = publish::Promote(Stage(), Live());
    EXPECT_EQ(summary.Rev, 2);
    // The archives of the three unchanged files and of the leaving maps/a.unr, and the packs of
    // the listed files (a .zst and an .idx each; one.dat and two.dat share theirs). The packs
    // of files no longer listed are not the state's to name: LIVE keeps its own.
    EXPECT_EQ(summary.Unchanged, 4u + 2u * 2u);
    EXPECT_TRUE(Read(Live()) == Read(Stage()));
    EXPECT_FALSE(fs::exists(Live() + "/" + publish::EarlierFolderName));
    // The removed map's archive stays for one more promote.
    EXPECT_TRUE(fs::exists(Live() + "/maps/a.unr.bz2"));  // a player's run on Rev 1 may still fetch it
    EXPECT_EQ(ReadFileBytes(Live() + "/index.html"), "the live news");

    // A third publish and promote finally deletes that archive (Removed is 1) and the maps folder,
    // which became empty.
    source_.Write("readme.txt", "r");
    Publish();
    summary = publish::Promote(Stage(), Live());
    EXPECT_EQ(summary.Removed, 1u);
    EXPECT_FALSE(fs::exists(Live() + "/maps"));
    EXPECT_TRUE(Read(Live()) == Read(Stage()));
}

// Each case makes a staging folder that launchers following live would refuse. Both the dry run
// and the real promote must refuse with the problem and the next step, and leave live as it was.
TEST_F(StagingTest, PromoteRefusesAStagingFolderPlayersWouldRefuse) {
    TempDir keys;
    publish::GenerateKeyPair(keys / "k.pub", keys / "k.key");
    const publish::ListSigner signer(publish::ReadSecretKey(keys / "k.key", [] { return std::string(); }));
    // Same key as signer, but its signatures carry channel staging.
    publish::ListSigner stagingSigner(publish::ReadSecretKey(keys / "k.key", [] { return std::string(); }));
    stagingSigner.ForChannel("staging");
    const struct {
        const char* why;
        std::function<void(StagingTest&)> prepare;
        std::string error;
        // An empty next would match every message, since find("") finds position 0.
        std::string next = "";  // what the refusal says to do
    } cases[] = {
        {"a list of the staging channel onto live",
         [&](StagingTest& t) {
             t.options_.Output = t.Live();
             t.options_.Signer = &signer;
             t.Publish();
             t.options_.Output = t.Stage();
             t.options_.Signer = &stagingSigner;
             t.Publish();
             t.options_.Signer = nullptr;
         },
         " is signed for channel staging, ", " with --sign (an unchanged list is only signed again), then promote"},
        {"nothing published", [](StagingTest& t) { fs::create_directories(t.Stage()); }, " holds no publish (no ",
         "): publish the client into it first, then promote"},
        {"unsigned onto signed",
         [&](StagingTest& t) {
             t.options_.Output = t.Live();
             t.options_.Signer = &signer;
             t.Publish();
             t.options_.Output = t.Stage();
             t.options_.Signer = nullptr;
             t.Publish();
         },
         " is signed and ", "publish the staging folder with --sign"},
        {"a lower revision",
         [](StagingTest& t) {
             t.options_.Output = t.Live();
             // Live is published directly as revision 7, and staging numbers itself from 1.
             t.options_.Config.Revision = 7;
             t.Publish();
             t.options_.Output = t.Stage();
             t.options_.Config.Revision.reset();
             t.Publish();
         },
         " is revision 1, lower than ", "'s 7: launchers that took that one would refuse it; publish " +
         Stage() + " again with Revision = 8 (or higher) in its configuration, then promote"},
        // Players who have revision 1 look again only at its critical files.
        {"the same revision with other files",
         [](StagingTest& t) {
             t.options_.Output = t.Live();
             t.Publish();
             t.options_.Output = t.Stage();
             t.source_.Write("maps/a.unr", "another map");
             t.Publish();
         },
         Stage() + " is revision 1 like " + Live() + " but lists other files: players who have revision 1 would not "
         "look at them again; publish " + Stage() + " again with Revision = 2 (or higher) in its configuration, then "
         "promote. Nothing was written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StartOver();
        c.prepare(*this);
        // Makes sure live exists, because recursive_directory_iterator throws on a missing folder
        // and some cases never publish into live.
        fs::create_directories(Live());
        const auto before = FolderContents(Live());
        for (const bool dryRun : {true, false}) {
            try {
                // The third argument is the dry-run flag.
                publish::Promote(Stage(), Live(), dryRun);
                ADD_FAILURE() << "promoted";
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
                EXPECT_NE(std::string(error.what()).find(c.next), std::string::npos) << error.what();
            }
        }
        // Nothing in live changed after either refused run.
        EXPECT_EQ(FolderContents(Live()), before);
    }
}

// Promote copies what STAGING's publish wrote and nothing else; a symbolic link anywhere on the
// way to what it would copy, or among STAGING's own entries, is refused before LIVE is touched,
// and what the link points to stays as it was.
TEST_F(StagingTest, PromoteCopiesOnlyWhatThePublishWroteAndNeverFollowsALink) {
    // Entries planted in the staging folder after its publish: stray files that promote must not
    // copy, and links or missing archives it must refuse before live is touched.
    const struct {
        const char* why;
        std::function<void(StagingTest&, const TempDir&)> plant;  // the outside folder is the second
        // Empty means the promote must succeed.
        std::string error;  // "": promoted, without what was planted
    } cases[] = {
        {"a stray key at the top", [](StagingTest& t, const TempDir&) {
             testing_support::WriteFileBytes(t.Stage() + "/list.key", "untrusted comment: secret\n");
         }, ""},
        {"a stray file among the archives", [](StagingTest& t, const TempDir&) {
             testing_support::WriteFileBytes(t.Stage() + "/system/notes.txt", "the operator's notes");
         }, ""},
        {"an archive that is a link to an outside file", [](StagingTest& t, const TempDir& outside) {
             // The archive is replaced by a link to a file outside the folder.
             fs::remove(t.Stage() + "/system/l2.ini.bz2");
             fs::create_symlink(outside / "secret.txt", t.Stage() + "/system/l2.ini.bz2");
         }, "/system/l2.ini.bz2 is a symbolic link; promote copies only files the publish wrote"},
        {"a folder on the way that is a link", [](StagingTest& t, const TempDir& outside) {
             // The maps folder is moved outside and a link to it takes its place, so the path to
             // maps/a.unr.bz2 passes through a link.
             fs::copy(t.Stage() + "/maps", outside / "maps");
             fs::remove_all(t.Stage() + "/maps");
             fs::create_symlink(outside / "maps", t.Stage() + "/maps");
         }, "/maps is a symbolic link; a publish leaves none in "},
        {"a pack that is a link", [](StagingTest& t, const TempDir& outside) {
             // Whichever pack the folder lists first; any pack serves the case.
             const fs::path pack = *fs::directory_iterator(t.Stage() + "/packs");
             fs::remove(pack);
             fs::create_symlink(outside / "secret.txt", pack);
         }, " is a symbolic link; promote copies only files the publish wrote"},
        {"a link to an outside file at the top", [](StagingTest& t, const TempDir& outside) {
             fs::create_symlink(outside / "secret.txt", t.Stage() + "/notes.txt");
         }, "/notes.txt is a symbolic link; a publish leaves none in "},
        {"a list that is a link", [](StagingTest& t, const TempDir& outside) {
             fs::copy_file(t.Stage() + "/files.lst.bz2", outside / "files.lst.bz2");
             fs::remove(t.Stage() + "/files.lst.bz2");
             fs::create_symlink(outside / "files.lst.bz2", t.Stage() + "/files.lst.bz2");
         }, "/files.lst.bz2 is a symbolic link; a publish leaves none in "},
        {"a listed archive that is missing", [](StagingTest& t, const TempDir&) {
             // An archive the list names but the folder lacks.
             fs::remove(t.Stage() + "/system/l2.exe.bz2");
         }, "/system/l2.exe.bz2 is missing though "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StartOver();
        // Live gets revision 1. Staging then gets revision 2 with a changed l2.ini, so the promote
        // has something to copy.
        options_.Output = Live();
        Publish();
        options_.Output = Stage();
        source_.Write("system/l2.ini", "[Engine]\r\nstaged\r\n");
        options_.Config.Revision = 2;
        Publish();
        options_.Config.Revision.reset();
        // The staged content is read before planting, so a successful promote is compared with
        // what the publish wrote.
        const Served staged = Read(Stage());
        TempDir outside;
        outside.Write("secret.txt", "the operator's secret, never served");
        c.plant(*this, outside);
        // Snapshots taken after planting. Refused promotes must leave both the outside folder and
        // live exactly as they were.
        const auto outsideBefore = FolderContents(outside.Path());
        const auto liveBefore = FolderContents(Live());
        try {
            publish::Promote(Stage(), Live());
            // Reaching this line means the promote went ahead, which only an expected "" allows.
            EXPECT_EQ(c.error, "") << "promoted";
        } catch (const std::runtime_error& error) {
            // Reaching this line means the promote threw, which only a non-empty expected error
            // allows.
            EXPECT_NE(c.error, "") << error.what();
            if (!c.error.empty()) {
                EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
            }
        }
        if (c.error.empty()) {
            EXPECT_TRUE(Read(Live()) == staged);
            // Stray files in staging were not copied to live.
            EXPECT_FALSE(fs::exists(Live() + "/list.key"));
            EXPECT_FALSE(fs::exists(Live() + "/system/notes.txt"));
        } else {
            EXPECT_EQ(FolderContents(Live()), liveBefore);
        }
        // The outside folder a planted link pointed into is unchanged.
        EXPECT_EQ(FolderContents(outside.Path()), outsideBefore);
        EXPECT_EQ(ReadFileBytes(outside / "secret.txt"), "the operator's secret, never served");
    }
}

// OUTPUT/.torvane-publish-earlier that is a link or no folder is damage: publish, revert and
// promote refuse it before they write anything and never follow it, so the folder a link
// points to keeps every file.
TEST_F(StagingTest, AKeptArchivesFolderThatIsALinkOrAFileIsRefusedAndNeverFollowed) {
    // What replaces OUTPUT's folder of kept archives, and which command then runs on it.
    enum class Kind { LinkToFolder, LinkToFile, File };
    enum class Command { Publish, Revert, PromoteInto };
    const struct {
        const char* why;
        Kind kind;
        Command command;
        std::string error;
    } cases[] = {
        {"publish, a link to a folder", Kind::LinkToFolder, Command::Publish, " is a symbolic link; the publisher keeps"},
        {"publish, a link to a file", Kind::LinkToFile, Command::Publish, " is a symbolic link; the publisher keeps"},
        {"publish, a file", Kind::File, Command::Publish, " is not a folder; the publisher keeps"},
        {"revert, a link to a folder", Kind::LinkToFolder, Command::Revert, " is a symbolic link; the publisher keeps"},
        {"revert, a file", Kind::File, Command::Revert, " is not a folder; the publisher keeps"},
        {"promote into, a link to a folder", Kind::LinkToFolder, Command::PromoteInto,
         " is a symbolic link; the publisher keeps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StartOver();
        // In the promote-into case, the damaged folder belongs to live.
        const std::string output = c.command == Command::PromoteInto ? Live() : Stage();
        options_.Output = output;
        // Two publishes, so the output has a real folder of kept archives before it is replaced.
        Publish();
        source_.Write("system/l2.exe", "MZ game v2");
        Publish();
        // Staging gets revision 5, above live's 2, so damage in live is the only reason for the
        // promote to refuse.
        if (c.command == Command::PromoteInto) {
            options_.Output = Stage();
            options_.Config.Revision = 5;
            Publish();
            options_.Config.Revision.reset();
        }
        // What a publish would prune, and the operator's own files beside them.
        TempDir outside;
        // A digest-shaped file a prune could pick, with the operator's own file beside it. Both
        // must survive.
        outside.Write("kept/0123456789abcdef0123456789abcdef.bz2", "looks like a kept archive");
        outside.Write("kept/photos.zip", "the operator's photos");
        outside.Write("file.txt", "an outside file");
        const fs::path kept = fs::path(output) / publish::EarlierFolderName;
        // The real folder of kept archives is deleted before the damage is planted.
        fs::remove_all(kept);
        if (c.kind == Kind::LinkToFolder)
            fs::create_symlink(outside / "kept", kept);
        if (c.kind == Kind::LinkToFile)
            fs::create_symlink(outside / "file.txt", kept);
        if (c.kind == Kind::File)
            testing_support::WriteFileBytes(kept.string(), "not a folder");
        const auto outsideBefore = FolderContents(outside.Path());
        // A further change gives the publish case an archive to keep.
        source_.Write("system/l2.exe", "MZ game v3");
        // Snapshot of the output taken with the damage in place; the refused command must not
        // change it.
        const auto before = FolderContents(output);
        try {
            if (c.command == Command::Publish)
                Publish();
            else if (c.command == Command::Revert)
                publish::Revert(output, nullptr, false);
            else
                publish::Promote(Stage(), Live());
            ADD_FAILURE() << "went ahead";
        } catch (const std::runtime_error& error) {
            // The message must begin with the kept folder's own path.
            EXPECT_NE(std::string(error.what()).find(kept.string() + c.error), std::string::npos) << error.what();
        }
        EXPECT_EQ(FolderContents(outside.Path()), outsideBefore);
        EXPECT_EQ(ReadFileBytes(outside / "kept/photos.zip"), "the operator's photos");
        EXPECT_EQ(ReadFileBytes(outside / "file.txt"), "an outside file");
        // symlink_status does not follow the link, so this proves the damage itself is still
        // there.
        EXPECT_EQ(fs::symlink_status(kept).type(),
                  c.kind == Kind::File ? fs::file_type::regular : fs::file_type::symlink);
        EXPECT_EQ(FolderContents(output), before);
    }
}

}  // namespace

namespace {

// The kept archive's name comes from the state's digest: nothing else may make it.
TEST(KeptArchivesTest, OnlyADigestNamesAKeptArchive) {
    // Keeps the archive a.txt.bz2 under a digest only when the digest and the archive's own digest
    // both check out.
    TempDir out;
    out.Write("a.txt.bz2", "archive");
    const std::string archiveDigest = BytesDigestHex("archive");
    const std::string digest = BytesDigestHex("a");
    const struct {
        std::string digest;
        std::string archiveDigest;
        bool kept;
    } cases[] = {
        {digest, archiveDigest, true},
        {digest, BytesDigestHex("another archive"), false},  // not the archive the state recorded
        {digest, "", false},                                  // a state of the first form
        {"../../escaped", archiveDigest, false},
        {"0123456789ABCDEF0123456789ABCDEF", archiveDigest, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digest + " " + c.archiveDigest);
        // The kept folder is cleared for each case, so the next check sees only that case's file.
        fs::remove_all(out / publish::EarlierFolderName);
        EXPECT_EQ(publish::KeepArchive(out.Path(), out / "a.txt.bz2", c.digest, c.archiveDigest), c.kept);
        EXPECT_EQ(fs::exists(publish::KeptArchivePath(out.Path(), c.digest)), c.kept);
    }
    // The traversal digest wrote nothing two folders above the output.
    EXPECT_FALSE(fs::exists(fs::path(out.Path()).parent_path().parent_path() / "escaped.bz2"));
}

}  // namespace

namespace {

// What changed in a folder from before to after: written (new or other bytes) and removed paths,
// the publisher's own bookkeeping left out.
std::set<std::string> Changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
                              const std::string& folder) {
    // Mirrors a plan's lines: "write" for each new or changed file and "remove" for each deleted
    // one. Folders are skipped.
    std::set<std::string> changes;
    // Starts-with matching also excludes everything inside the kept-archives folder and any file
    // whose name begins with the state file's name.
    const auto own = [](const std::string& path) {
        return path.rfind(publish::StateFileName, 0) == 0 || path.rfind(publish::EarlierFolderName, 0) == 0;
    };
    for (const auto& [path, bytes] : after)
        if (!own(path) && bytes != "(folder)" && (!before.count(path) || before.at(path) != bytes))
            changes.insert("write " + folder + "/" + path);
    for (const auto& [path, bytes] : before)
        if (!own(path) && bytes != "(folder)" && !after.count(path))
            changes.insert("remove " + folder + "/" + path);
    return changes;
}

// --dry-run changes nothing, and says exactly what the real run then does.
TEST_F(StagingTest, ADryRunOfPromoteOrRevertSaysWhatTheRunDoesAndChangesNothing) {
    // For each case, a dry run must leave both folders unchanged, and its plan must name exactly
    // the files the real run then writes or removes.
    const struct {
        const char* step;
        std::function<void(StagingTest&)> prepare;
        bool promote;  // else revert STAGING
    } cases[] = {
        {"a first promote", [](StagingTest& t) { t.Publish(); }, true},
        {"a promote that changes a file and removes one",
         [](StagingTest& t) {
             // Two promotes and a third publish, so the last promote both writes readme.txt and
             // deletes the map archive left over from the removal one promote earlier.
             t.Publish();
             publish::Promote(t.Stage(), t.Live());
             t.source_.Write("system/l2.exe", "MZ game v2");
             fs::remove(t.source_ / "maps/a.unr");
             t.Publish();
             publish::Promote(t.Stage(), t.Live());
             t.source_.Write("readme.txt", "r");
             t.Publish();
         },
         true},
        {"a revert",
         [](StagingTest& t) {
             t.Publish();
             t.source_.Write("system/l2.exe", "MZ game v2, broken");
             t.source_.Write("maps/b.unr", "new map");
             t.Publish();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        StartOver();
        c.prepare(*this);
        // Live must exist for the snapshot, even before the first promote.
        fs::create_directories(Live());
        const std::string folder = c.promote ? Live() : Stage();
        const auto stageBefore = FolderContents(Stage()), liveBefore = FolderContents(Live());
        // Dry run only; the plan is the list of steps it would take.
        const std::vector<std::string> plan = c.promote ? publish::Promote(Stage(), Live(), true).Plan
                                                        : publish::Revert(Stage(), nullptr, false, true).Plan;
        EXPECT_EQ(FolderContents(Stage()), stageBefore);
        EXPECT_EQ(FolderContents(Live()), liveBefore);
        ASSERT_FALSE(plan.empty());

        // The real run whose changes the plan must match.
        if (c.promote)
            publish::Promote(Stage(), Live());
        else
            publish::Revert(Stage(), nullptr, false);
        std::set<std::string> planned;
        // Each line is taken by value because it is rewritten before being compared.
        for (std::string line : plan) {
            // "put back X" writes X; the list's line says more after its path.
            if (line.rfind("put back ", 0) == 0)
                line = "write " + line.substr(9);
            // For the list's line, the text after the path (" as revision ...") is dropped.
            const size_t as = line.find(" as revision ");
            planned.insert(as == std::string::npos ? line : line.substr(0, as));
        }
        // The changes are observed in live for a promote and in stage for a revert, relative to
        // the snapshot taken before.
        EXPECT_EQ(planned, Changes(c.promote ? liveBefore : stageBefore, FolderContents(folder), folder));
    }
}

// The same revision with the same list and signature is already live: nothing to do.
TEST_F(StagingTest, PromotingWhatIsAlreadyLiveDoesNothing) {
    // A first promote onto a missing live really copies.
    Publish();
    EXPECT_FALSE(publish::Promote(Stage(), Live()).AlreadyLive);
    const auto before = FolderContents(Live());
    // The second promote, dry or real, must report the publish as already live, copy nothing and
    // plan nothing.
    for (const bool dryRun : {true, false}) {
        const publish::PromoteSummary again = publish::Promote(Stage(), Live(), dryRun);
        EXPECT_TRUE(again.AlreadyLive);
        EXPECT_EQ(again.Copied, 0u);
        EXPECT_TRUE(again.Plan.empty());
    }
    EXPECT_EQ(FolderContents(Live()), before);
}

}  // namespace
