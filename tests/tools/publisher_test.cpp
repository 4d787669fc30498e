/*
 * Tests publish::Publish end to end on a small client. It writes files.lst.bz2 with its settings,
 * hosts, self, critical and normal sections, a .bz2 archive per file, a news page, and a state
 * file. The state file carries the revision and archive digests from one run to the next.
 * RecordingProgress captures warnings, compressed and removed list paths and the last progress
 * figures, so a test can tell what work a run did. Tests cover incremental publishes, revision
 * rules, archives removed one publish late, served archives replaced only just before the list,
 * and refused or warned-about names. They also cover damaged state files, signature handling and
 * dry runs.
 */
#include "tools/publish/site/Publisher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "data/LstFile.h"
#include "data/md5.h"
#include "tests/support/TempDir.h"
#include "tests/tools/Bunzip.h"
#include "tools/publish/site/PublishState.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// Records what Publish reports; sets fold repeated list paths.
class RecordingProgress : public publish::PublishProgress {
public:
    void Warning(const std::string& text) override { Warnings.push_back(text); }
    // Keeps only the latest figures, so after a run they are the final totals.
    void Advance(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t totalBytes) override {
        LastDone = filesDone;
        LastFiles = files;
        LastBytes = bytesDone;
        LastTotal = totalBytes;
    }
    // The two sizes are ignored: tests only need to know which list paths were compressed.
    void Compressed(const std::string& listPath, uint64_t, uint64_t) override { CompressedPaths.insert(listPath); }
    void Removed(const std::string& listPath) override { RemovedPaths.insert(listPath); }

    std::vector<std::string> Warnings;
    std::set<std::string> CompressedPaths, RemovedPaths;
    size_t LastDone = 0, LastFiles = 0;
    uint64_t LastBytes = 0, LastTotal = 0;
};

class PublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        source_.Write("system/l2.exe", "MZ game program");
        source_.Write("system/l2.ini", "[Engine]\r\nRes=800x600\r\n");
        source_.Write("maps/world/17_22.unr", std::string(5000, 'm'));
        source_.Write("readme.txt", "hello");
        source_.Write("empty.dat", "");
        source_.Write("Torvane.exe", "MZ launcher");
        options_.Source = source_.Path();
        options_.Output = output_ / "out";
        // l2.exe goes to files_critical and Torvane.exe to self, so neither appears among the
        // normal files; the host pair fills the hosts section.
        options_.Config.Critical = {"system/l2.exe"};
        options_.Config.Self = "Torvane.exe";
        options_.Config.Hosts = {{"10.0.0.5", "login.example.invalid"}};
        options_.Jobs = 2;
    }

    publish::PublishSummary Run() {
        // A fresh recorder, so each Run's records come from that run only.
        progress_ = RecordingProgress();
        return publish::Publish(options_, progress_);
    }
    std::string Out(const std::string& relative) const { return output_ / ("out/" + relative); }
    // Builds an expected list line, "list path|digest of the source bytes|size of the published
    // .bz2"; the list path is passed separately because the list uses backslashes.
    std::string Entry(const std::string& relative, const std::string& listPath) const {
        return listPath + "|" + BytesDigestHex(source_.Read(relative)) + "|" + std::to_string(fs::file_size(Out(relative + ".bz2")));
    }
    std::string ListText() const { return tools_testing::BunzipFile(Out("files.lst.bz2")); }

    TempDir source_, output_;
    publish::PublishOptions options_;
    RecordingProgress progress_;
};

TEST_F(PublisherTest, FirstPublishWritesTheListEveryArchiveAndTheNewsPage) {
    const publish::PublishSummary summary = Run();

    // Normal files come sorted by name and use backslashes; the self and critical files are not
    // repeated there.
    EXPECT_EQ(ListText(),
              "[settings]\r\nRev|1\r\nModHosts|0\r\nPacks|1\r\n[/settings]\r\n"
              "[hosts]\r\n10.0.0.5|login.example.invalid\r\n[/hosts]\r\n"
              "[self]\r\n" + Entry("Torvane.exe", "Torvane.exe") + "\r\n[/self]\r\n"
              "[files_critical]\r\n" + Entry("system/l2.exe", "system\\l2.exe") + "\r\n[/files_critical]\r\n"
              "[files_normal]\r\n" +
              Entry("empty.dat", "empty.dat") + "\r\n" +
              Entry("maps/world/17_22.unr", "maps\\world\\17_22.unr") + "\r\n" +
              Entry("readme.txt", "readme.txt") + "\r\n" +
              Entry("system/l2.ini", "system\\l2.ini") + "\r\n[/files_normal]\r\n");
    for (const char* file : {"system/l2.exe", "system/l2.ini", "maps/world/17_22.unr", "readme.txt", "empty.dat", "Torvane.exe"})
        EXPECT_EQ(tools_testing::BunzipFile(Out(std::string(file) + ".bz2")), source_.Read(file)) << file;
    EXPECT_TRUE(fs::exists(Out("index.html")));
    // No leftover .part working file once the list is in place.
    EXPECT_FALSE(fs::exists(Out("files.lst.bz2.part")));

    EXPECT_EQ(summary.Files, 6u);
    EXPECT_EQ(summary.Compressed, 6u);
    EXPECT_EQ(summary.Kept, 0u);
    EXPECT_EQ(summary.Rev, 1);
    EXPECT_TRUE(summary.ListWritten);
    EXPECT_TRUE(summary.IndexWritten);
    EXPECT_EQ(progress_.LastDone, 6u);
    // The final Advance has bytes done equal to the total, and to the summary's byte count.
    EXPECT_EQ(progress_.LastBytes, progress_.LastTotal);
    EXPECT_EQ(progress_.LastBytes, summary.Bytes);
}

TEST_F(PublisherTest, TheListReaderFindsWhatWasPublished) {
    Run();
    const std::string list = output_ / "files.lst";
    // Decompressed next to, not inside, the output folder, so TListFile can parse the published
    // list as text.
    testing_support::WriteFileBytes(list, ListText());
    TListFile reader(list);
    EXPECT_EQ(reader.ReadValue("settings", "Rev"), "1");
    EXPECT_EQ(reader.ReadValue("settings", "ModHosts"), "0");
    EXPECT_EQ(reader.ReadSection("files_critical").size(), 1u);
    // Four, because l2.exe and Torvane.exe sit in their own sections.
    EXPECT_EQ(reader.ReadSection("files_normal").size(), 4u);
    EXPECT_EQ(reader.ReadSection("self").size(), 1u);
}

TEST_F(PublisherTest, UnchangedClientCompressesNothingAndKeepsTheRevision) {
    Run();
    const std::string listBefore = testing_support::ReadFileBytes(Out("files.lst.bz2"));
    // Replacing the news page shows that a later publish leaves an existing index.html as it is.
    testing_support::WriteFileBytes(Out("index.html"), "operator's own news");
    const publish::PublishSummary summary = Run();
    EXPECT_EQ(summary.Compressed, 0u);
    EXPECT_EQ(summary.Kept, 6u);
    EXPECT_EQ(summary.Rev, 1);
    EXPECT_FALSE(summary.ListWritten);
    EXPECT_TRUE(progress_.CompressedPaths.empty());
    // Nothing changed, so the list bytes are untouched and Rev stays 1.
    EXPECT_EQ(testing_support::ReadFileBytes(Out("files.lst.bz2")), listBefore);
    EXPECT_EQ(testing_support::ReadFileBytes(Out("index.html")), "operator's own news");
}

TEST_F(PublisherTest, ChangingTwoFilesRecompressesOnlyThoseAndRaisesTheRevision) {
    Run();
    source_.Write("system/l2.exe", "MZ game program, patched");
    source_.Write("maps/world/17_22.unr", std::string(5000, 'n'));
    const publish::PublishSummary summary = Run();
    EXPECT_EQ(progress_.CompressedPaths, (std::set<std::string>{"system\\l2.exe", "maps\\world\\17_22.unr"}));
    EXPECT_EQ(summary.Compressed, 2u);
    EXPECT_EQ(summary.Rev, 2);
    EXPECT_EQ(tools_testing::BunzipFile(Out("system/l2.exe.bz2")), "MZ game program, patched");
    EXPECT_NE(ListText().find("Rev|2\r\n"), std::string::npos);
    EXPECT_NE(ListText().find(Entry("system/l2.exe", "system\\l2.exe")), std::string::npos);
    // Each hashed once and the changed ones read again for their archives.
    EXPECT_EQ(progress_.LastTotal, summary.Bytes + 5000 + source_.Read("system/l2.exe").size());
}

// A player whose run took the list just before a publish keeps meeting the archives it names
// while the publish compresses and packs: the new ones replace them together, just before the
// list, and a failed publish leaves the served ones and no working files.
TEST_F(PublisherTest, ServedArchivesChangeOnlyTogetherJustBeforeTheList) {
    Run();
    const std::string servedBefore = tools_testing::BunzipFile(Out("system/l2.exe.bz2"));
    source_.Write("system/l2.exe", "MZ game program, patched");
    source_.Write("maps/world/17_22.unr", std::string(5000, 'n'));

    // Runs Watch after each Compressed report, that is while the publish is still under way.
    struct WatchingProgress : RecordingProgress {
        std::function<void()> Watch;
        void Compressed(const std::string& listPath, uint64_t size, uint64_t archiveSize) override {
            RecordingProgress::Compressed(listPath, size, archiveSize);
            Watch();
        }
    } watching;
    std::vector<std::string> seen;
    watching.Watch = [&] { seen.push_back(tools_testing::BunzipFile(Out("system/l2.exe.bz2"))); };
    publish::Publish(options_, watching);
    // Two changed files give two looks, and both still see the old archive: new archives are only
    // put in place after compressing.
    EXPECT_EQ(seen, std::vector<std::string>(2, servedBefore));
    EXPECT_EQ(tools_testing::BunzipFile(Out("system/l2.exe.bz2")), "MZ game program, patched");
    EXPECT_FALSE(fs::exists(Out("system/l2.exe.bz2.part")));

    // A publish that fails after some archives were made leaves what is served as it was.
    source_.Write("system/l2.exe", "MZ game program, patched twice");
    source_.Write("maps/world/17_22.unr", std::string(5000, 'o'));
    // Throwing from the progress callback makes the publish fail after an archive was made;
    // Publish must let it through and leave no .part files.
    watching.Watch = [] { throw std::runtime_error("the publish stops here"); };
    EXPECT_THROW(publish::Publish(options_, watching), std::runtime_error);
    EXPECT_EQ(tools_testing::BunzipFile(Out("system/l2.exe.bz2")), "MZ game program, patched");
    for (const auto& entry : fs::recursive_directory_iterator(Out("")))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

// A player whose run began on the previous list still fetches the archives it names: those of
// removed files stay until the next publish, then go with the folders they leave empty.
TEST_F(PublisherTest, RemovedFilesLoseTheirArchivesAndEmptiedFoldersOnePublishLater) {
    Run();
    fs::remove_all(source_ / "maps");
    // The map is gone from the list, so Rev goes to 2, but its archive stays for players still on
    // the first list.
    publish::PublishSummary summary = Run();
    EXPECT_EQ(summary.Removed, 0u);
    EXPECT_TRUE(progress_.RemovedPaths.empty());
    EXPECT_EQ(tools_testing::BunzipFile(Out("maps/world/17_22.unr.bz2")), std::string(5000, 'm'));
    EXPECT_EQ(summary.Rev, 2);
    EXPECT_EQ(ListText().find("17_22"), std::string::npos);

    // This time the archive goes, with maps/world and maps left empty; the list itself is
    // unchanged, so Rev stays 2 and no list is written.
    summary = Run();
    EXPECT_EQ(summary.Removed, 1u);
    EXPECT_EQ(progress_.RemovedPaths, (std::set<std::string>{"maps\\world\\17_22.unr"}));
    EXPECT_FALSE(fs::exists(Out("maps")));
    EXPECT_EQ(summary.Rev, 2);
    EXPECT_FALSE(summary.ListWritten);

    summary = Run();
    EXPECT_EQ(summary.Removed, 0u);
}

TEST_F(PublisherTest, AFileBackBeforeItsArchiveWentKeepsItsArchive) {
    Run();
    fs::remove(source_ / "readme.txt");
    Run();
    // The file comes back with new content before its archive was due to go, so nothing is removed
    // and the archive is remade.
    source_.Write("readme.txt", "hello again");
    const publish::PublishSummary summary = Run();
    EXPECT_EQ(summary.Removed, 0u);
    EXPECT_EQ(tools_testing::BunzipFile(Out("readme.txt.bz2")), "hello again");
    EXPECT_NE(ListText().find(Entry("readme.txt", "readme.txt")), std::string::npos);
    // The file is in the list again, so the next publish must not take its archive away either.
    Run();
    EXPECT_EQ(tools_testing::BunzipFile(Out("readme.txt.bz2")), "hello again");
}

// The size alone cannot tell: a damaged archive of the right size is made again.
TEST_F(PublisherTest, ADamagedArchiveOfTheSameSizeIsMadeAgain) {
    Run();
    for (const char* archive : {"readme.txt.bz2", "Torvane.exe.bz2"}) {
        std::string bytes = testing_support::ReadFileBytes(Out(archive));
        // Flipping one middle byte with XOR keeps the size, so only a check of the archive's
        // digest can catch it.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
        testing_support::WriteFileBytes(Out(archive), bytes);
    }
    const publish::PublishSummary summary = Run();
    EXPECT_EQ(progress_.CompressedPaths, (std::set<std::string>{"readme.txt", "Torvane.exe"}));
    // The remade archives equal the first ones, so the list and Rev stay as they were.
    EXPECT_EQ(summary.Rev, 1);
    EXPECT_EQ(tools_testing::BunzipFile(Out("readme.txt.bz2")), "hello");
    EXPECT_EQ(tools_testing::BunzipFile(Out("Torvane.exe.bz2")), "MZ launcher");
}

// A state of the first form has no archive digests: everything is made once more, and the
// revision goes on from it.
TEST_F(PublisherTest, AStateOfTheFirstFormIsReadAndItsArchivesMadeAgain) {
    Run();
    // A hand-written state of form 1: Rev 7 and one File line with digest and archive size but no
    // archive digest.
    testing_support::WriteFileBytes(Out(publish::StateFileName),
                                    "torvane-publish state 1\nRev|7\nList|x\nFile|readme.txt|" +
                                        BytesDigestHex("hello") + "|" + std::to_string(fs::file_size(Out("readme.txt.bz2"))) + "\n");
    const publish::PublishSummary summary = Run();
    // No file has an archive digest on record, so all six archives are made again; the list
    // changes, so Rev goes from 7 to 8.
    EXPECT_EQ(summary.Compressed, 6u);
    EXPECT_EQ(summary.Rev, 8);
    EXPECT_EQ(summary.Removed, 0u);
}

TEST_F(PublisherTest, AMissingArchiveIsMadeAgainThoughTheFileDidNotChange) {
    Run();
    fs::remove(Out("readme.txt.bz2"));
    const publish::PublishSummary summary = Run();
    EXPECT_EQ(progress_.CompressedPaths, (std::set<std::string>{"readme.txt"}));
    EXPECT_EQ(summary.Rev, 1);
    EXPECT_EQ(tools_testing::BunzipFile(Out("readme.txt.bz2")), "hello");
}

TEST_F(PublisherTest, ARevisionFromTheConfigurationIsTakenAsItIs) {
    // A configured revision is written as given rather than counted on from the state.
    options_.Config.Revision = 41;
    EXPECT_EQ(Run().Rev, 41);
    EXPECT_NE(ListText().find("Rev|41\r\n"), std::string::npos);
    options_.Config.Revision.reset();
    source_.Write("readme.txt", "changed");
    // With the setting cleared, the next list change counts on from the published 41.
    EXPECT_EQ(Run().Rev, 42);
}

TEST_F(PublisherTest, ExcludedFilesAndTheConfigurationFileStayOut) {
    source_.Write("logs/today.log", "x");
    source_.Write("publish.ini", "[files]\r\n");
    options_.Config.Exclude = {"*.log"};
    // The configuration file lies inside the source folder, and Publish leaves it out along with
    // the excluded log; Files stays 6.
    options_.ConfigPath = source_ / "publish.ini";
    const publish::PublishSummary summary = Run();
    EXPECT_EQ(summary.Files, 6u);
    EXPECT_EQ(ListText().find("today.log"), std::string::npos);
    EXPECT_EQ(ListText().find("publish.ini"), std::string::npos);
    EXPECT_FALSE(fs::exists(Out("logs")));
}

TEST_F(PublisherTest, RefusedNamesStopThePublishBeforeAnythingIsWritten) {
    // "|" separates the list's fields, and con.txt is a Windows device name; both reasons are
    // gathered before failing.
    source_.Write("data/a|b.txt", "x");
    source_.Write("data/con.txt", "x");
    try {
        Run();
        ADD_FAILURE() << "published";
    } catch (const publish::RefusedNames& refused) {
        EXPECT_EQ(refused.Reasons, (std::vector<std::string>{
                                       "data/a|b.txt: contains \"|\", the update list's field separator",
                                       "data/con.txt: uses \"con.txt\", a Windows device name"}));
    }
    // Refused before anything is written: not even the output folder exists.
    EXPECT_FALSE(fs::exists(Out("")));
}

TEST_F(PublisherTest, WarnsAboutNamesThatAreNotUrlSafeAndPatternsThatMatchNothing) {
    source_.Write("my docs/a.txt", "x");
    options_.Config.Critical.push_back("system/*.dll");
    Run();
    // Warnings do not stop the publish: the name with a blank is still listed, and a critical
    // pattern that matches nothing is reported.
    EXPECT_EQ(progress_.Warnings,
              (std::vector<std::string>{"my docs/a.txt: contains a blank; the launcher puts names into URLs as they are, "
                                        "so some servers and proxies will not serve it",
                                        "Critical pattern \"system/*.dll\" matches no file"}));
    EXPECT_NE(ListText().find("my docs\\a.txt|"), std::string::npos);
}

TEST_F(PublisherTest, AMissingSelfProgramIsAnError) {
    options_.Config.Self = "Launcher.exe";
    try {
        Run();
        ADD_FAILURE() << "published";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "the launcher's program \"Launcher.exe\" (Self) is not in " + fs::path(source_.Path()).lexically_normal().string());
    }
}

TEST_F(PublisherTest, ADamagedStateFileIsReportedNotGuessedAround) {
    Run();
    const std::string digest = BytesDigestHex("x");
    // A state entry is a path the publisher removes an archive by: the launcher's names rule
    // holds for it as for the list.
    const std::pair<std::string, int> cases[] = {
        {"torvane-publish state 1\nRev|x\n", 2},
        {"torvane-publish state 2\nRev|x\n", 2},
        {"torvane-publish state 3\n", 1},
        {"torvane-publish state 2\nRev|1\nFile|..\\victim|" + digest + "|1|" + digest + "\n", 3},
        {"torvane-publish state 2\nFile|a/../../victim|" + digest + "|1|" + digest + "\n", 2},
        {"torvane-publish state 2\nFile|/tmp/victim|" + digest + "|1|" + digest + "\n", 2},
        {"torvane-publish state 2\nFile|C:victim|" + digest + "|1|" + digest + "\n", 2},
        {"torvane-publish state 2\nLeaving|..\\victim\n", 2},
        {"torvane-publish state 2\nLeaving|a\\..\\..\\victim\n", 2},
        {"torvane-publish state 1\nFile|..\\victim|" + digest + "|1\n", 2},
        {"torvane-publish state 2\nFile|a.txt|" + digest + "|1|not a digest\n", 2},
        {"torvane-publish state 2\nFile|a.txt|" + digest + "|1\n", 2},
        {"torvane-publish state 1\nLeaving|a.txt\n", 2},
        {"torvane-publish state 2\nRev|1\nPacks|2\n", 3},
        {"torvane-publish state 2\nPacks|1|1\n", 2},
        {"torvane-publish state 1\nPacks|1\n", 2},
        // The bundle indexes' digests name files the publisher keeps or removes: nothing else.
        {"torvane-publish state 2\nBundles|../../victim\n", 2},
        {"torvane-publish state 2\nBundles|" + std::string(64, 'A') + "\n", 2},
        {"torvane-publish state 2\nBundles|" + std::string(63, 'a') + "\n", 2},
        {"torvane-publish state 1\nBundles|" + std::string(64, 'a') + "\n", 2},
        {"torvane-publish state 2\nIndexBundles|../../victim\n", 2},
        {"torvane-publish state 2\nIndexBundles|" + std::string(64, 'A') + "\n", 2},
        {"torvane-publish state 1\nIndexBundles|" + std::string(64, 'a') + "\n", 2},
    };
    // Sits beside the output folder, where a "..\victim" entry's archive would point; it must come
    // through every case unchanged.
    testing_support::WriteFileBytes(output_ / "victim.bz2", "not the publisher's");
    for (const auto& [state, line] : cases) {
        SCOPED_TRACE(state);
        testing_support::WriteFileBytes(Out(publish::StateFileName), state);
        try {
            Run();
            ADD_FAILURE() << "published";
        } catch (const publish::StateError& error) {
            EXPECT_EQ(std::string(error.what()), Out(publish::StateFileName) + ":" + std::to_string(line) +
                                                     ": the publish state is damaged; remove it to publish everything afresh");
        }
    }
    EXPECT_EQ(testing_support::ReadFileBytes(output_ / "victim.bz2"), "not the publisher's");
}

// Windows folds letter case: two such names would be one file on every player's machine.
TEST_F(PublisherTest, NamesThatDifferOnlyInLetterCaseAreRefused) {
    source_.Write("System/L2.exe", "x");
    source_.Write("README.TXT", "x");
    source_.Write("torvane.exe", "x");
    // A file named Maps where the fixture has a folder maps clashes in the same way as two files.
    source_.Write("Maps", "a file where another file has a folder");
    try {
        Run();
        ADD_FAILURE() << "published";
    } catch (const publish::RefusedNames& refused) {
        // The reasons come in byte order of the reported name, so the uppercase M and T sort
        // before r and s.
        EXPECT_EQ(refused.Reasons, (std::vector<std::string>{
                                       "Maps: differs from the folder maps only in letter case",
                                       "Torvane.exe: differs from torvane.exe only in letter case",
                                       "readme.txt: differs from README.TXT only in letter case",
                                       "system/l2.exe: differs from System/L2.exe only in letter case",
                                   }));
    }
    EXPECT_FALSE(fs::exists(Out("")));
}

// The launcher downloads y's archive to "y.bz2" beside it: a game file of that name is lost.
TEST_F(PublisherTest, WarnsWhenAFileHasTheNameOfAnotherOnesArchive) {
    // readme.txt.bz2 is exactly readme.txt's archive name; L2.EXE.BZ2 matches l2.exe only when
    // case is ignored; other.bz2 has no file "other", so it brings no warning.
    source_.Write("readme.txt.bz2", "x");
    source_.Write("system/L2.EXE.BZ2", "x");
    source_.Write("other.bz2", "x");
    Run();
    EXPECT_EQ(progress_.Warnings,
              (std::vector<std::string>{
                  "readme.txt.bz2: the launcher downloads the archive of readme.txt to this name, so every update of "
                  "that file replaces it and then removes it",
                  "system/L2.EXE.BZ2: the launcher downloads the archive of system/L2.EXE to this name, so every "
                  "update of that file replaces it and then removes it",
              }));
}

// The working names of the launcher are reserved: no client file may carry one.
TEST_F(PublisherTest, ReservedWorkingNamesAreRefused) {
    source_.Write("system/l2.exe.torvane-part", "x");
    // The reserved endings are matched regardless of letter case.
    source_.Write("a.TORVANE-RESUME", "x");
    // A player's copy of the client as the source: its record of the accepted list would
    // otherwise reach, and overwrite, every player's own.
    source_.Write("torvane.state", "rev|1\n");
    const std::string hint = ": the launcher makes it in every player's folder, so it cannot be published; "
                             "remove it from the source client (or add it to Exclude)";
    try {
        Run();
        ADD_FAILURE() << "published";
    } catch (const publish::RefusedNames& refused) {
        EXPECT_EQ(refused.Reasons,
                  (std::vector<std::string>{
                      "a.TORVANE-RESUME: uses \"a.TORVANE-RESUME\", which ends in \".torvane-resume\", reserved for "
                      "the launcher's working files" + hint,
                      "system/l2.exe.torvane-part: uses \"l2.exe.torvane-part\", which ends in \".torvane-part\", "
                      "reserved for the launcher's working files" + hint,
                      "torvane.state: is the name of the launcher's record of the list revision it accepted" + hint,
                  }));
    }
    // Refused before the list was written.
    EXPECT_FALSE(fs::exists(Out("files.lst.bz2")));
}

}  // namespace

namespace {

// A folder whose list is signed takes an unsigned one only when that is said (--unsigned); the
// old signature then goes with the list it signed.
TEST_F(PublisherTest, AnUnsignedListGoesBesideASignatureOnlyOnPurpose) {
    // Only a signature left from an earlier publish, without --unsigned, refuses the publish;
    // every other combination publishes.
    const struct {
        bool signatureThere;
        bool unsignedOnPurpose;
        bool published;
    } cases[] = {
        {false, false, true},
        {false, true, true},
        {true, false, false},
        {true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.signatureThere) + std::to_string(c.unsignedOnPurpose));
        // Each case starts from an empty output folder.
        fs::remove_all(Out(""));
        fs::create_directories(Out(""));
        if (c.signatureThere)
            testing_support::WriteFileBytes(Out("files.lst.bz2.minisig"), "an earlier publish's signature");
        options_.Unsigned = c.unsignedOnPurpose;
        try {
            Run();
            EXPECT_TRUE(c.published);
            EXPECT_TRUE(fs::exists(Out("files.lst.bz2")));
            // Once published, the old signature is gone, since it signed a different list.
            EXPECT_FALSE(fs::exists(Out("files.lst.bz2.minisig")));
        } catch (const publish::SignedOutput& error) {
            EXPECT_FALSE(c.published);
            EXPECT_EQ(std::string(error.what()),
                      Out("files.lst.bz2") + " is signed (" + Out("files.lst.bz2.minisig") +
                          "): publish with --sign, or with --unsigned to replace it with an unsigned list on purpose "
                          "(launchers built with a key refuse that)");
            EXPECT_FALSE(fs::exists(Out("files.lst.bz2")));
            // The refusal comes before the state file is written as well.
            EXPECT_FALSE(fs::exists(Out(".torvane-publish-state")));
        }
    }
}

// Everything in the output folder, with its bytes.
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    // With an error_code a missing folder gives an empty map instead of an exception; folders are
    // recorded as "(folder)" so empty ones still count.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        contents[entry.path().lexically_relative(folder).generic_string()] =
            entry.is_regular_file() ? testing_support::ReadFileBytes(entry.path().string()) : "(folder)";
    return contents;
}

TEST_F(PublisherTest, ADryRunTellsWhatWouldChangeAndWritesNothing) {
    options_.DryRun = true;
    publish::PublishSummary summary = Run();
    // A dry run does not even create the output folder.
    EXPECT_FALSE(fs::exists(Out("")));
    // Added holds list paths in sorted order, including the self and critical files.
    EXPECT_EQ(summary.Plan.Added, (std::vector<std::string>{"Torvane.exe", "empty.dat", "maps\\world\\17_22.unr",
                                                             "readme.txt", "system\\l2.exe", "system\\l2.ini"}));
    EXPECT_EQ(summary.Plan.RevBefore, 0);
    EXPECT_EQ(summary.Plan.Rev, 1);
    EXPECT_TRUE(summary.Plan.ListChanges);

    options_.DryRun = false;
    Run();
    const std::map<std::string, std::string> published = FolderContents(Out(""));
    options_.DryRun = true;
    const struct {
        const char* change;
        std::function<void()> make;
        std::vector<std::string> added, changed, removed;
        bool listChanges;
    } cases[] = {
        {"nothing", [] {}, {}, {}, {}, false},
        {"only a host mapping", [&] { options_.Config.Hosts.push_back({"10.0.0.6", "game.example.invalid"}); },
         {}, {}, {}, true},
        {"a file changed, one added, one removed", [&] {
             source_.Write("system/l2.ini", "[Engine]\r\nRes=1024x768\r\n");
             source_.Write("system/new.dll", "new");
             fs::remove(source_ / "readme.txt");
         },
         {"system\\new.dll"}, {"system\\l2.ini"}, {"readme.txt"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.make();
        summary = Run();
        EXPECT_EQ(summary.Plan.Added, c.added);
        EXPECT_EQ(summary.Plan.Changed, c.changed);
        EXPECT_EQ(summary.Plan.Removed, c.removed);
        EXPECT_EQ(summary.Plan.ListChanges, c.listChanges);
        // Dry runs write no state, so the revision before each stays the published 1.
        EXPECT_EQ(summary.Plan.RevBefore, 1);
        EXPECT_EQ(summary.Plan.Rev, c.listChanges ? 2 : 1);
        // The folder stays byte for byte as the real publish left it.
        EXPECT_EQ(FolderContents(Out("")), published);
    }
}

}  // namespace
