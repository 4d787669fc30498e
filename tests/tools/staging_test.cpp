// revert and promote: a bad publish is taken back under a higher revision, and a publish tried
// in a staging folder goes onto the served one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "data/md5.h"
#include "tests/support/TempDir.h"
#include "tests/tools/Bunzip.h"
#include "tools/publish/EarlierArchives.h"
#include "tools/publish/Keygen.h"
#include "tools/publish/ListSigner.h"
#include "tools/publish/Promote.h"
#include "tools/publish/Publisher.h"
#include "tools/publish/PublishState.h"
#include "tools/publish/Revert.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

namespace {

class Quiet : public publish::PublishProgress {
public:
    void Warning(const std::string&) override {}
    void Advance(size_t, size_t, uint64_t, uint64_t) override {}
    void Compressed(const std::string&, uint64_t, uint64_t) override {}
    void Removed(const std::string&) override {}
};

// What a folder serves as a launcher sees it: the list without its revision, and every listed
// file's content, each archive checked against its entry.
struct Served {
    int Rev = 0;
    std::string List;  // the Rev line left out
    std::map<std::string, std::string> Files;
    bool operator==(const Served& other) const { return List == other.List && Files == other.Files; }
};

Served Read(const std::string& folder) {
    Served served;
    const std::string list = tools_testing::BunzipFile(folder + "/files.lst.bz2");
    for (size_t start = 0; start < list.size();) {
        const size_t end = list.find("\r\n", start);
        const std::string line = list.substr(start, end - start);
        start = end + 2;
        if (line.rfind("Rev|", 0) == 0) {
            served.Rev = std::stoi(line.substr(4));
            continue;
        }
        served.List += line + "\n";
        const size_t bar = line.find('|'), second = line.find('|', bar + 1);
        if (line[0] == '[' || second == std::string::npos || line.rfind("ModHosts|", 0) == 0)
            continue;
        std::string relative = line.substr(0, bar);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const std::string archive = folder + "/" + relative + ".bz2";
        const std::string content = tools_testing::BunzipFile(archive);
        EXPECT_EQ(BytesDigestHex(content), line.substr(bar + 1, second - bar - 1)) << archive;
        EXPECT_EQ(std::to_string(fs::file_size(archive)), line.substr(second + 1)) << archive;
        served.Files[relative] = content;
    }
    return served;
}

std::map<std::string, std::string> FolderContents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        contents[entry.path().lexically_relative(folder).generic_string()] =
            entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : "(folder)";
    return contents;
}

class StagingTest : public ::testing::Test {
public:  // the tables' steps work on the fixture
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
    void Publish() {
        Quiet quiet;
        publish::Publish(options_, quiet);
    }
    std::string Stage() const { return work_ / "stage"; }
    std::string Live() const { return work_ / "live"; }

    TempDir source_, work_;
    publish::PublishOptions options_;
};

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        SetUp();
        fs::remove_all(Stage());
        Publish();
        const Served first = Read(Stage());
        c.make(*this);
        Publish();
        const Served second = Read(Stage());
        ASSERT_FALSE(second == first);
        ASSERT_EQ(second.Rev, 2);

        const publish::RevertSummary back = publish::Revert(Stage(), nullptr, false);
        EXPECT_EQ(back.Rev, 3);
        EXPECT_EQ(back.Restored, 1);
        Served now = Read(Stage());
        EXPECT_EQ(now.Rev, 3);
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
        EXPECT_EQ(Read(Stage()).Rev, 5);
    }
}

TEST_F(StagingTest, RevertRefusesWhatItCannotPutBackAndChangesNothing) {
    TempDir keys;
    publish::GenerateKeyPair(keys / "k.pub", keys / "k.key");
    const publish::ListSigner signer(publish::ReadSecretKey(keys / "k.key", [] { return std::string(); }));
    const struct {
        const char* why;
        std::function<void(StagingTest&)> prepare;
        std::string error;
    } cases[] = {
        {"one publish only", [](StagingTest& t) { t.Publish(); },
         " keeps no earlier publish to go back to (one is kept from the next publish that changes the list)"},
        {"the kept archive is gone",
         [](StagingTest& t) {
             t.Publish();
             t.source_.Write("system/l2.exe", "MZ game v2");
             t.Publish();
             fs::remove_all(t.Stage() + "/" + publish::EarlierFolderName);
         },
         "the archive of system\\l2.exe in revision 1 is no longer kept ("},
        {"a signed folder",
         [&](StagingTest& t) {
             t.options_.Signer = &signer;
             t.Publish();
             t.source_.Write("system/l2.exe", "MZ game v2");
             t.Publish();
             t.options_.Signer = nullptr;
         },
         " is signed ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        fs::remove_all(Stage());
        c.prepare(*this);
        const auto before = FolderContents(Stage());
        try {
            publish::Revert(Stage(), nullptr, false);
            ADD_FAILURE() << "reverted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
        EXPECT_EQ(FolderContents(Stage()), before);
    }
}

TEST_F(StagingTest, PromoteCopiesThePublishAndTakesRemovedArchivesAwayOnePromoteLater) {
    // LIVE was published into directly before, and keeps archives for its own revert.
    options_.Output = Live();
    Publish();
    source_.Write("system/l2.ini", "[Engine]\r\nlive\r\n");
    Publish();
    ASSERT_TRUE(fs::exists(Live() + "/" + publish::EarlierFolderName));
    source_.Write("system/l2.ini", "[Engine]\r\n");
    options_.Output = Stage();
    options_.Config.Revision = 3;
    Publish();
    options_.Config.Revision.reset();
    publish::PromoteSummary summary = publish::Promote(Stage(), Live());
    EXPECT_EQ(summary.Rev, 3);
    EXPECT_TRUE(Read(Live()) == Read(Stage()));
    EXPECT_FALSE(fs::exists(Live() + "/" + publish::EarlierFolderName));

    fs::remove_all(Stage());
    fs::remove_all(Live());
    Publish();
    summary = publish::Promote(Stage(), Live());
    EXPECT_EQ(summary.Rev, 1);
    EXPECT_EQ(ReadFileBytes(Live() + "/files.lst.bz2"), ReadFileBytes(Stage() + "/files.lst.bz2"));
    EXPECT_TRUE(Read(Live()) == Read(Stage()));
    EXPECT_FALSE(fs::exists(Live() + "/files.lst.bz2.part"));
    EXPECT_EQ(publish::LoadPublishState(Live() + "/" + publish::StateFileName).Rev, 1);

    testing_support::WriteFileBytes(Live() + "/index.html", "the live news");
    fs::remove(source_ / "maps/a.unr");
    source_.Write("system/l2.exe", "MZ game v2");
    Publish();
    summary = publish::Promote(Stage(), Live());
    EXPECT_EQ(summary.Rev, 2);
    // The archives of the three unchanged files and of the leaving maps/a.unr, and their packs
    // (a .zst and an .idx each).
    EXPECT_EQ(summary.Unchanged, 4u + 4u * 2u);
    EXPECT_TRUE(Read(Live()) == Read(Stage()));
    EXPECT_FALSE(fs::exists(Live() + "/" + publish::EarlierFolderName));
    EXPECT_TRUE(fs::exists(Live() + "/maps/a.unr.bz2"));  // a player's run on Rev 1 may still fetch it
    EXPECT_EQ(ReadFileBytes(Live() + "/index.html"), "the live news");

    source_.Write("readme.txt", "r");
    Publish();
    summary = publish::Promote(Stage(), Live());
    EXPECT_EQ(summary.Removed, 1u);
    EXPECT_FALSE(fs::exists(Live() + "/maps"));
    EXPECT_TRUE(Read(Live()) == Read(Stage()));
}

TEST_F(StagingTest, PromoteRefusesAStagingFolderPlayersWouldRefuse) {
    TempDir keys;
    publish::GenerateKeyPair(keys / "k.pub", keys / "k.key");
    const publish::ListSigner signer(publish::ReadSecretKey(keys / "k.key", [] { return std::string(); }));
    const struct {
        const char* why;
        std::function<void(StagingTest&)> prepare;
        std::string error;
    } cases[] = {
        {"nothing published", [](StagingTest& t) { fs::create_directories(t.Stage()); }, " holds no publish (no "},
        {"unsigned onto signed",
         [&](StagingTest& t) {
             t.options_.Output = t.Live();
             t.options_.Signer = &signer;
             t.Publish();
             t.options_.Output = t.Stage();
             t.options_.Signer = nullptr;
             t.Publish();
         },
         " is signed and "},
        {"a lower revision",
         [](StagingTest& t) {
             t.options_.Output = t.Live();
             t.options_.Config.Revision = 7;
             t.Publish();
             t.options_.Output = t.Stage();
             t.options_.Config.Revision.reset();
             t.Publish();
         },
         " is revision 1, lower than "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        fs::remove_all(Stage());
        fs::remove_all(Live());
        c.prepare(*this);
        fs::create_directories(Live());
        const auto before = FolderContents(Live());
        try {
            publish::Promote(Stage(), Live());
            ADD_FAILURE() << "promoted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
        EXPECT_EQ(FolderContents(Live()), before);
    }
}

}  // namespace

namespace {

// The kept archive's name comes from the state's digest: nothing else may make it.
TEST(KeptArchivesTest, OnlyADigestNamesAKeptArchive) {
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
        fs::remove_all(out / publish::EarlierFolderName);
        EXPECT_EQ(publish::KeepArchive(out.Path(), out / "a.txt.bz2", c.digest, c.archiveDigest), c.kept);
        EXPECT_EQ(fs::exists(publish::KeptArchivePath(out.Path(), c.digest)), c.kept);
    }
    EXPECT_FALSE(fs::exists(fs::path(out.Path()).parent_path().parent_path() / "escaped.bz2"));
}

}  // namespace
