// The built tools end to end: a sample client published with torvane-publish, served by nginx
// on loopback, and brought up to date with torvane-update.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "data/md5.h"
#include "platform/Http.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/tools/Bunzip.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/Nginx.h"
#include "tools/sample/SampleClient.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

// Lists every regular file below root as a forward-slash path relative to it, sorted, so two
// listings compare equal whatever order the directory walk took; folders themselves, even empty
// ones, are not listed.
std::vector<std::string> FilesUnder(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), root).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

// Counts the lines that start with prefix, jumping from one line start to the next; a last line
// with no newline is still checked and an empty text gives 0, e.g. "compressed a\nkept
// b\ncompressed c" with "compressed " gives 2.
size_t CountLines(const std::string& text, const std::string& prefix) {
    size_t count = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        // start is always below text.size() here, and compare clamps the length to what is left,
        // so a line shorter than the prefix simply fails to match.
        if (text.compare(start, prefix.size(), prefix) == 0)
            ++count;
        // With no newline left, jumping to the end stops the loop after this final line.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return count;
}

// The size check comes first because text.size() - tail.size() would wrap around to a huge value
// for a shorter text.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Keeps a whole HTTP body in one string; the size passed to Begin is ignored, so nothing is
// reserved ahead.
class StringSink : public platform::HttpSink {
public:
    void Begin(int64_t) override {}
    void Write(const void* data, size_t count) override { Body.append(static_cast<const char*>(data), count); }
    std::string Body;
};

// Each test starts from a client published once into out, served by nginx from that folder, and a
// game folder copied from the client so it is up to date until the test changes it.
class ToolsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // names_ holds the sample client's relative file paths, which the tests index directly by
        // position.
        names_ = sample::MakeSampleClient(Client(), sample::SampleOptions{120, 1 << 20, 7});
        // Written before the first Publish, which reads it through --config; its lines end in
        // \r\n.
        work_.Write("publish.ini", "[files]\r\nCritical = system/l2.exe\r\n");
        // This first publish gives revision 1, the revision the tests below expect an update to
        // install.
        const ProgramResult published = Publish();
        ASSERT_EQ(published.ExitCode, 0) << published.Err;
        // The server comes only after a successful publish; a fatal failure above ends SetUp and
        // gtest then skips the test body, so no test runs without a server.
        server_ = std::make_unique<tools_testing::Nginx>(Output());
        // The game copy starts identical to the client; each test then damages it, or changes the
        // client and republishes, to create the work it checks.
        fs::copy(Client(), Game(), fs::copy_options::recursive);
    }

    std::string Client() const { return work_ / "client"; }
    std::string Output() const { return work_ / "out"; }
    std::string Game() const { return work_ / "game"; }

    ProgramResult Publish() {
        // Each call republishes the current client into the same output folder that nginx keeps
        // serving, so a running server sees the new revision.
        return RunProgram(TORVANE_PUBLISH_EXE, {"--config", work_ / "publish.ini", Client(), Output()});
    }
    // Runs the update tool against the served output and the game folder; extra options go after
    // the fixed ones.
    ProgramResult Update(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--url", server_->BaseUrl(), "--dir", Game()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunProgram(TORVANE_UPDATE_EXE, args);
    }
    // Writes content that names the file, so each changed file differs from its original and from
    // every other changed file.
    void Change(const std::string& root, const std::string& relative) const {
        WriteFileBytes((fs::path(root) / relative).string(), "changed " + relative);
    }
    // Every file of the client, byte for byte, in the game folder.
    void ExpectGameMatchesClient() const {
        for (const std::string& name : names_)
            EXPECT_EQ(ReadFileBytes((fs::path(Game()) / name).string()), ReadFileBytes((fs::path(Client()) / name).string()))
                << name;
    }
    // Single-file form of the check above, for tests that expect some files to still differ.
    bool GameMatches(const std::string& name) const {
        return ReadFileBytes((fs::path(Game()) / name).string()) == ReadFileBytes((fs::path(Client()) / name).string());
    }

    // Declared first, so it is destroyed last: server_ goes before the folder it serves is
    // removed.
    TempDir work_;
    std::vector<std::string> names_;
    std::unique_ptr<tools_testing::Nginx> server_;
};

TEST_F(ToolsEndToEndTest, AnOutdatedCopyIsBroughtUpToDateByteForByte) {
    // Two deletions plus three changes, the critical file among them, make the 5 fetched files
    // expected below.
    fs::remove(fs::path(Game()) / names_[5]);
    fs::remove(fs::path(Game()) / names_[40]);
    Change(Game(), names_[10]);
    Change(Game(), names_[60]);
    Change(Game(), sample::CriticalFile);
    // A file the list does not name, which the update must leave in place.
    work_.Write("game/extra/notes.txt", "the player's own");

    const ProgramResult first = Update();
    EXPECT_EQ(first.ExitCode, 0) << first.Out << first.Err;
    // The game folder carries no record of a revision yet, and the run installs revision 1.
    EXPECT_NE(first.Out.find("Installed revision is now 1\n"), std::string::npos);
    EXPECT_NE(first.Out.find("torvane-update: 5 file(s) fetched"), std::string::npos) << first.Out;
    EXPECT_TRUE(EndsWith(first.Out, "torvane-update: All the files have been updated\n")) << first.Out;
    EXPECT_EQ(first.Err, "");
    ExpectGameMatchesClient();
    std::vector<std::string> expected = names_;
    expected.push_back("extra/notes.txt");  // unlisted files are the player's
    expected.push_back("torvane.log");      // the record of the runs
    expected.push_back("torvane.files");    // the table of the list applied
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesUnder(Game()), expected);  // and no archive or list left behind

    // A second run over the finished copy must find nothing to fetch.
    const ProgramResult second = Update();
    EXPECT_EQ(second.ExitCode, 0);
    EXPECT_NE(second.Out.find("torvane-update: 0 file(s) fetched (0 B)"), std::string::npos) << second.Out;
    EXPECT_TRUE(EndsWith(second.Out, "torvane-update: Everything is up to date\n")) << second.Out;
}

TEST_F(ToolsEndToEndTest, RepublishingTwoChangedFilesRecompressesOnlyThoseAndRaisesTheRevision) {
    // Two client files change and the client is republished into the same output.
    Change(Client(), names_[20]);
    Change(Client(), names_[90]);
    const ProgramResult republished = Publish();
    ASSERT_EQ(republished.ExitCode, 0) << republished.Err;
    // Exactly two "compressed " lines: the archives of unchanged files are not rebuilt.
    EXPECT_EQ(CountLines(republished.Out, "compressed "), 2u) << republished.Out;
    for (int index : {20, 90}) {
        std::string listPath = names_[index];
        // The publish output writes list paths with backslashes, so the expected text swaps each
        // '/'.
        std::replace(listPath.begin(), listPath.end(), '/', '\\');
        EXPECT_NE(republished.Out.find("compressed " + listPath + " ("), std::string::npos) << republished.Out;
    }
    EXPECT_NE(republished.Out.find(": 2 compressed ("), std::string::npos) << republished.Out;
    // 2 compressed plus 118 kept means the list still names 120 files, and the revision goes from
    // 1 to 2.
    EXPECT_NE(republished.Out.find(" 118 kept, 0 removed; Rev 2, files.lst.bz2 written"), std::string::npos)
        << republished.Out;

    // A player at revision 1 gets the two, through the newer revision.
    const ProgramResult update = Update({"--revision", "1"});
    // The run starts from revision 1 and ends at 2, fetching only the two files changed in that
    // revision.
    EXPECT_EQ(update.ExitCode, 0) << update.Out;
    EXPECT_NE(update.Out.find("torvane-update: 2 file(s) fetched"), std::string::npos) << update.Out;
    EXPECT_NE(update.Out.find("Installed revision is now 2\n"), std::string::npos);
    ExpectGameMatchesClient();
}

TEST_F(ToolsEndToEndTest, CriticalFilesAreCheckedOnEveryRunNormalFilesOnlyWhenNewerOrFull) {
    const std::string normal = names_[30];
    Change(Game(), sample::CriticalFile);
    Change(Game(), normal);

    // At the same revision as the published one only the critical file is checked: 1 file fetched,
    // the normal file stays changed, and no "Installed revision" line appears because the revision
    // does not move.
    const ProgramResult sameRevision = Update({"--revision", "1"});
    EXPECT_EQ(sameRevision.ExitCode, 0) << sameRevision.Out;
    EXPECT_TRUE(GameMatches(sample::CriticalFile));
    EXPECT_FALSE(GameMatches(normal));
    EXPECT_EQ(sameRevision.Out.find("Installed revision"), std::string::npos);
    EXPECT_NE(sameRevision.Out.find("torvane-update: 1 file(s) fetched"), std::string::npos) << sameRevision.Out;

    // --full checks the normal files as well, even at the same revision.
    const ProgramResult full = Update({"--revision", "1", "--full"});
    EXPECT_EQ(full.ExitCode, 0);
    EXPECT_TRUE(GameMatches(normal));

    Change(Game(), normal);
    // An older installed revision (0) also makes the normal files checked.
    const ProgramResult older = Update({"--revision", "0"});
    EXPECT_EQ(older.ExitCode, 0);
    EXPECT_TRUE(GameMatches(normal));
}

TEST_F(ToolsEndToEndTest, BackupsKeepTheReplacedFiles) {
    Change(Game(), names_[3]);
    // With --backup, the file the update replaces is kept under game/backup at the same relative
    // path, still holding the changed content.
    const ProgramResult update = Update({"--backup"});
    EXPECT_EQ(update.ExitCode, 0) << update.Out;
    EXPECT_EQ(ReadFileBytes(work_ / ("game/backup/" + names_[3])), "changed " + names_[3]);
    EXPECT_TRUE(GameMatches(names_[3]));
}

// Watches the output folders and records what happens to which file, in order.
class FolderEvents {
public:
    // The descriptor is non-blocking so Read can drain the queue without waiting; inotify watches
    // are not recursive, so the root and each folder that exists now are watched one by one, and
    // folders created later are not.
    explicit FolderEvents(const std::string& root) : fd_(inotify_init1(IN_NONBLOCK)), root_(root) {
        if (fd_ < 0)
            throw std::runtime_error("inotify is not available");
        Watch(root);
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_directory())
                Watch(entry.path().string());
    }
    // Closing the descriptor also drops every watch on it.
    ~FolderEvents() { close(fd_); }
    // Copying is deleted because two copies would close the same descriptor.
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    // "moved_to files.lst.bz2", "modify maps/x.unr.bz2.part", ...
    std::vector<std::string> Read() {
        // Collects every event queued so far as "kind path" strings in arrival order; a
        // nothing-to-read result ends the drain and returns what was gathered.
        std::vector<std::string> events;
        // Aligned for inotify_event, because the records are read in place through a cast.
        alignas(inotify_event) char buffer[1 << 16];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return events;
            for (char* p = buffer; p < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // folders_ turns the watch descriptor into the folder's prefix; len is 0 for an
                // event on the watched folder itself, so the name is just that prefix.
                const std::string name = folders_[event->wd] + (event->len ? event->name : "");
                // One record can carry several bits, and each becomes its own entry, in this fixed
                // order.
                if (event->mask & IN_MODIFY) events.push_back("modify " + name);
                if (event->mask & IN_CREATE) events.push_back("create " + name);
                if (event->mask & IN_CLOSE_WRITE) events.push_back("close_write " + name);
                if (event->mask & IN_MOVED_TO) events.push_back("moved_to " + name);
                if (event->mask & IN_DELETE) events.push_back("delete " + name);
                // Each record is followed by len bytes of name, padding included, so the cursor
                // skips both.
                p += sizeof(inotify_event) + event->len;
            }
        }
    }

private:
    // Maps the watch to its folder relative to root with a trailing '/', and the root itself to
    // "", so names come out relative to the output folder, e.g. "maps/x.unr.bz2".
    void Watch(const std::string& folder) {
        const int wd = inotify_add_watch(fd_, folder.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE);
        std::string relative = fs::relative(folder, root_).generic_string();
        folders_[wd] = relative == "." ? "" : relative + "/";
    }

    int fd_;
    std::string root_;
    std::map<int, std::string> folders_;
};

TEST_F(ToolsEndToEndTest, ThePublishReplacesTheListLastAndInOneStep) {
    // Watching starts before the client changes, so every write of the coming publish is recorded.
    FolderEvents events(Output());
    Change(Client(), names_[11]);
    Change(Client(), names_[77]);
    // The client stops holding names_[44], so the new list no longer names its archive.
    fs::remove(fs::path(Client()) / names_[44]);
    const ProgramResult republished = Publish();
    ASSERT_EQ(republished.ExitCode, 0) << republished.Err;
    const std::vector<std::string> seen = events.Read();

    // Gives the index of the first equal event, or seen.size() when there is none, which the
    // checks below read as "never happened".
    const auto at = [&](const std::string& event) {
        return std::find(seen.begin(), seen.end(), event) - seen.begin();
    };
    const long listMoved = at("moved_to files.lst.bz2");
    ASSERT_LT(listMoved, static_cast<long>(seen.size())) << "the list was not replaced by a rename";
    for (const std::string& event : seen) {
        // The kind is the text before the first space and the name everything after it.
        const std::string kind = event.substr(0, event.find(' '));
        const std::string name = event.substr(event.find(' ') + 1);
        // Everything is written under a temporary name; what players fetch only ever appears
        // whole, by a rename.
        if (kind == "create" || kind == "modify" || kind == "close_write") {
            EXPECT_TRUE(EndsWith(name, ".part")) << "written in place: " << event;
        }
    }
    // Each changed archive is in place before the list that names it appears.
    for (int index : {11, 77})
        EXPECT_LT(at("moved_to " + names_[index] + ".bz2"), listMoved) << names_[index];
    // A player whose run began on the previous list still fetches that archive: it goes only
    // at the next publish.
    EXPECT_EQ(at("delete " + names_[44] + ".bz2"), static_cast<long>(seen.size()))
        << "an archive went in the publish that stopped naming it";
    // The archive of the removed file is still served after this publish.
    EXPECT_TRUE(fs::exists(fs::path(Output()) / (names_[44] + ".bz2")));

    // A fresh watcher for the next publish, so the first publish's events are not mixed in.
    FolderEvents next(Output());
    const ProgramResult again = Publish();
    ASSERT_EQ(again.ExitCode, 0) << again.Err;
    const std::vector<std::string> later = next.Read();
    // The archive the list stopped naming is removed at this following publish.
    EXPECT_NE(std::find(later.begin(), later.end(), "delete " + names_[44] + ".bz2"), later.end());
    EXPECT_FALSE(fs::exists(fs::path(Output()) / (names_[44] + ".bz2")));
}

TEST_F(ToolsEndToEndTest, AClientUpdatingDuringPublishesNeverGetsAHalfWrittenList) {
    // Atomic because the player thread reads it while the main thread sets it.
    std::atomic<bool> stop{false};
    // Guards problems and listsChecked, which both threads touch.
    std::mutex mutex;
    std::vector<std::string> problems;
    int listsChecked = 0;
    // A player's launcher that fetches the list over and over and every archive it names.
    std::thread player([&] {
        // stop is checked only between whole rounds, so the join below waits for the current round
        // to end.
        while (!stop) {
            StringSink list;
            const platform::HttpResult got = platform::HttpGet(server_->BaseUrl() + "files.lst.bz2", list);
            std::string problem;
            try {
                if (!got.Ok)
                    throw std::runtime_error(got.Error);
                const std::string text = tools_testing::Bunzip(list.Body, "files.lst.bz2");
                // A list that is missing its closing section line counts as cut short.
                if (text.find("[/files_normal]\r\n") == std::string::npos)
                    throw std::runtime_error("the list ends early");
                // Every archive of the client is asked for, not only the ones the fetched list
                // names; names_ is only read here, never changed after SetUp.
                for (const std::string& name : names_) {
                    StringSink archive;
                    if (!platform::HttpGet(server_->BaseUrl() + name + ".bz2", archive).Ok)
                        throw std::runtime_error("the list names " + name + " but its archive is missing");
                }
            } catch (const std::exception& error) {
                problem = error.what();
            }
            // Every round is counted, with or without a problem.
            std::lock_guard<std::mutex> lock(mutex);
            ++listsChecked;
            if (!problem.empty())
                problems.push_back(problem);
        }
    });
    // Six rounds, each changing two different files (round and round + 50 never meet for round
    // below 6) and publishing while an update with --full is running.
    for (int round = 0; round < 6; ++round) {
        Change(Client(), names_[round]);
        Change(Client(), names_[round + 50]);
        // The update is started here and only collected by Wait after the publish, so the two run
        // at the same time.
        tools_testing::ChildProcess update(TORVANE_UPDATE_EXE, {"--url", server_->BaseUrl(), "--dir", Game(), "--full"});
        const ProgramResult published = Publish();
        EXPECT_EQ(published.ExitCode, 0) << published.Err;
        const ProgramResult updated = update.Wait();
        // The update must succeed even when a publish replaces the list while it runs.
        EXPECT_EQ(updated.ExitCode, 0) << updated.Out << updated.Err;
    }
    stop = true;
    player.join();
    EXPECT_EQ(problems, std::vector<std::string>{});
    // At least one list was checked, so an empty problems list does not come from a player that
    // never ran.
    EXPECT_GT(listsChecked, 0);
    // Once the publishing is over, one more run leaves the copy identical to the client.
    EXPECT_EQ(Update().ExitCode, 0);
    // Compares against the client as changed by all six rounds.
    ExpectGameMatchesClient();
}

}  // namespace
