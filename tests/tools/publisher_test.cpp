#include "tools/publish/Publisher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "data/LstFile.h"
#include "data/md5.h"
#include "tests/support/TempDir.h"
#include "tests/tools/Bunzip.h"
#include "tools/publish/PublishState.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

class RecordingProgress : public publish::PublishProgress {
public:
    void Warning(const std::string& text) override { Warnings.push_back(text); }
    void Advance(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t totalBytes) override {
        LastDone = filesDone;
        LastFiles = files;
        LastBytes = bytesDone;
        LastTotal = totalBytes;
    }
    void Compressed(const std::string& listPath, uint64_t, uint64_t) override { CompressedPaths.insert(listPath); }
    void Removed(const std::string& listPath) override { RemovedPaths.insert(listPath); }

    std::vector<std::string> Warnings;
    std::set<std::string> CompressedPaths, RemovedPaths;
    size_t LastDone = 0, LastFiles = 0;
    uint64_t LastBytes = 0, LastTotal = 0;
};

std::string Digest(const std::string& bytes) {
    TDigestContext context;
    DigestInit(context);
    DigestUpdate(context, bytes.data(), bytes.size());
    return DigestToHex(DigestFinal(context));
}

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
        options_.Config.Critical = {"system/l2.exe"};
        options_.Config.Self = "Torvane.exe";
        options_.Config.Hosts = {{"10.0.0.5", "login.example.invalid"}};
        options_.Jobs = 2;
    }

    publish::PublishSummary Run() {
        progress_ = RecordingProgress();
        return publish::Publish(options_, progress_);
    }
    std::string Out(const std::string& relative) const { return output_ / ("out/" + relative); }
    std::string Entry(const std::string& relative, const std::string& listPath) const {
        return listPath + "|" + Digest(source_.Read(relative)) + "|" + std::to_string(fs::file_size(Out(relative + ".bz2")));
    }
    std::string ListText() const { return tools_testing::BunzipFile(Out("files.lst.bz2")); }

    TempDir source_, output_;
    publish::PublishOptions options_;
    RecordingProgress progress_;
};

TEST_F(PublisherTest, FirstPublishWritesTheListEveryArchiveAndTheNewsPage) {
    const publish::PublishSummary summary = Run();

    EXPECT_EQ(ListText(),
              "[settings]\r\nRev|1\r\nModHosts|0\r\n[/settings]\r\n"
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
    EXPECT_FALSE(fs::exists(Out("files.lst.bz2.part")));

    EXPECT_EQ(summary.Files, 6u);
    EXPECT_EQ(summary.Compressed, 6u);
    EXPECT_EQ(summary.Kept, 0u);
    EXPECT_EQ(summary.Rev, 1);
    EXPECT_TRUE(summary.ListWritten);
    EXPECT_TRUE(summary.IndexWritten);
    EXPECT_EQ(progress_.LastDone, 6u);
    EXPECT_EQ(progress_.LastBytes, progress_.LastTotal);
    EXPECT_EQ(progress_.LastBytes, summary.Bytes);
}

TEST_F(PublisherTest, TheListReaderFindsWhatWasPublished) {
    Run();
    const std::string list = output_ / "files.lst";
    testing_support::WriteFileBytes(list, ListText());
    TListFile reader(list);
    EXPECT_EQ(reader.ReadValue("settings", "Rev"), "1");
    EXPECT_EQ(reader.ReadValue("settings", "ModHosts"), "0");
    EXPECT_EQ(reader.ReadSection("files_critical").size(), 1u);
    EXPECT_EQ(reader.ReadSection("files_normal").size(), 4u);
    EXPECT_EQ(reader.ReadSection("self").size(), 1u);
}

TEST_F(PublisherTest, UnchangedClientCompressesNothingAndKeepsTheRevision) {
    Run();
    const std::string listBefore = testing_support::ReadFileBytes(Out("files.lst.bz2"));
    testing_support::WriteFileBytes(Out("index.html"), "operator's own news");
    const publish::PublishSummary summary = Run();
    EXPECT_EQ(summary.Compressed, 0u);
    EXPECT_EQ(summary.Kept, 6u);
    EXPECT_EQ(summary.Rev, 1);
    EXPECT_FALSE(summary.ListWritten);
    EXPECT_TRUE(progress_.CompressedPaths.empty());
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

TEST_F(PublisherTest, RemovedFilesLoseTheirArchivesAndEmptiedFolders) {
    Run();
    fs::remove_all(source_ / "maps");
    const publish::PublishSummary summary = Run();
    EXPECT_EQ(summary.Removed, 1u);
    EXPECT_EQ(progress_.RemovedPaths, (std::set<std::string>{"maps\\world\\17_22.unr"}));
    EXPECT_FALSE(fs::exists(Out("maps")));
    EXPECT_EQ(summary.Rev, 2);
    EXPECT_EQ(ListText().find("17_22"), std::string::npos);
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
    options_.Config.Revision = 41;
    EXPECT_EQ(Run().Rev, 41);
    EXPECT_NE(ListText().find("Rev|41\r\n"), std::string::npos);
    options_.Config.Revision.reset();
    source_.Write("readme.txt", "changed");
    EXPECT_EQ(Run().Rev, 42);
}

TEST_F(PublisherTest, ExcludedFilesAndTheConfigurationFileStayOut) {
    source_.Write("logs/today.log", "x");
    source_.Write("publish.ini", "[files]\r\n");
    options_.Config.Exclude = {"*.log"};
    options_.ConfigPath = source_ / "publish.ini";
    const publish::PublishSummary summary = Run();
    EXPECT_EQ(summary.Files, 6u);
    EXPECT_EQ(ListText().find("today.log"), std::string::npos);
    EXPECT_EQ(ListText().find("publish.ini"), std::string::npos);
    EXPECT_FALSE(fs::exists(Out("logs")));
}

TEST_F(PublisherTest, RefusedNamesStopThePublishBeforeAnythingIsWritten) {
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
    EXPECT_FALSE(fs::exists(Out("")));
}

TEST_F(PublisherTest, WarnsAboutNamesThatAreNotUrlSafeAndPatternsThatMatchNothing) {
    source_.Write("my docs/a.txt", "x");
    options_.Config.Critical.push_back("system/*.dll");
    Run();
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
    testing_support::WriteFileBytes(Out(publish::StateFileName), "torvane-publish state 1\nRev|x\n");
    try {
        Run();
        ADD_FAILURE() << "published";
    } catch (const publish::StateError& error) {
        EXPECT_EQ(std::string(error.what()),
                  Out(publish::StateFileName) + ":2: the publish state is damaged; remove it to publish everything afresh");
    }
}

}  // namespace
