// torvane-publish upload against a real rclone remote: `rclone serve webdav` of a folder on
// loopback, reached through a configuration file written here. The server's log shows every
// file written and removed, in order: the list goes up only once everything it could name is
// there, and nothing is removed before it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/tools/ChildProcess.h"
#include "tools/publish/upload/Upload.h"

namespace fs = std::filesystem;
using testing_support::TempDir;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Binds a loopback TCP socket with port 0, so the kernel picks a free port, reads that port back
// with getsockname, then closes the socket so that rclone can bind it.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    close(s);
    // getsockname fills the port in network byte order; ntohs turns it into the number passed on
    // rclone's --addr.
    return ntohs(address.sin_port);
}

// True once a TCP connect to that loopback port succeeds, that is, once something listens there;
// the socket is closed in either case.
bool Accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

// Every file below folder, by its path relative to it ("/" between folders), with its bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Folders and other entries that are not regular files are skipped, so an empty folder
        // leaves no trace in the map.
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // The key is the path relative to folder in generic form, such as "system/l2.ini", the
        // same form as the paths Events takes from the server's log.
        files[entry.path().lexically_relative(folder).generic_string()] = bytes.str();
    }
    return files;
}

// What the publisher keeps for itself, which upload leaves behind.
bool PublishersOwn(const std::string& path) {
    // Three kinds of path: the state file at the top, anything under .torvane-publish-earlier/
    // (rfind at 0 tests for a prefix), and any path ending in ".part"; the size check keeps a bare
    // ".part" out, while "a.part" matches.
    return path == ".torvane-publish-state" || path.rfind(".torvane-publish-earlier/", 0) == 0 ||
           (path.size() > 5 && path.compare(path.size() - 5, 5, ".part") == 0);
}

// The site's files without the publisher's own: what the remote should hold once an upload ends.
std::map<std::string, std::string> Served(const std::string& site) {
    std::map<std::string, std::string> files = Tree(site);
    for (auto file = files.begin(); file != files.end();)
        file = PublishersOwn(file->first) ? files.erase(file) : std::next(file);
    return files;
}

// One PUT or DELETE from the server's log; Path is relative to the remote's root, without the
// leading slash.
struct Event {
    bool Put;  // else a removal
    std::string Path;
};

// The writes and removals `rclone serve webdav -v` logged, in order: "INFO  : /a.bz2: PUT from ..."
std::vector<Event> Events(const std::string& log) {
    std::vector<Event> events;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        for (const char* verb : {": PUT from ", ": DELETE from "}) {
            const size_t at = line.find(verb);
            // The path lies between "INFO  : /", 9 characters long, and the verb, and must start
            // before it: from "INFO  : /packs/x.zst: DELETE from ..." the path is "packs/x.zst".
            const size_t start = line.find("INFO  : /");
            if (at != std::string::npos && start != std::string::npos && start < at)
                events.push_back({verb[2] == 'P', line.substr(start + 9, at - start - 9)});
        }
    }
    return events;
}

// Each test gets a fresh work folder, a webdav server over work/remote on a free loopback port, a
// config that names it "mirror", and a small client folder to publish.
class UploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(RCLONE_EXE).empty())
            GTEST_SKIP() << "rclone is not installed (Debian package rclone): the upload tests need the real tool";
        fs::create_directories(work / "remote");
        port = FreePort();
        work.Write("rclone.conf", "[mirror]\ntype = webdav\nurl = http://127.0.0.1:" + std::to_string(port) +
                                      "/\nvendor = other\n");
        // RCLONE_CONFIG points rclone at this file, so the name "mirror:" resolves to the server
        // started below.
        setenv("RCLONE_CONFIG", (work / "rclone.conf").c_str(), 1);
        // With -v the server logs each PUT and DELETE at INFO level into serve.log, which is what
        // Events parses.
        server = std::make_unique<tools_testing::ChildProcess>(
            RCLONE_EXE, std::vector<std::string>{"serve", "webdav", work / "remote", "--addr",
                                                 "127.0.0.1:" + std::to_string(port), "-v", "--log-file",
                                                 work / "serve.log"});
        // Waiting for the server to listen; a generous bound, never a measured time.
        for (int i = 0; i < 1200 && !Accepts(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Checked once more after the loop, so a server that never listens fails setup and no test
        // runs against nothing.
        ASSERT_TRUE(Accepts(port)) << "rclone serve webdav did not start";
        work.Write("client/system/l2.ini", "[Engine]\nGameName=Lineage II\n");
        // 100000 bytes and more, so l2.exe is the one file of any size here.
        work.Write("client/system/l2.exe", std::string(100000, 'x') + "the game");
        work.Write("client/textures/sky.utx", "a sky of many colours");
    }

    ProgramResult Publish() {
        return RunProgram(TORVANE_PUBLISH_EXE, {work / "client", work / "site"});
    }

    // Options go between "upload" and the two positional arguments, the site folder and the remote
    // "mirror:".
    ProgramResult Upload(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"upload"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(work / "site");
        args.push_back("mirror:");
        return RunProgram(TORVANE_PUBLISH_EXE, args);
    }

    // The whole log so far; tests remember its size and pass it on, so that CheckOrder reads only
    // the events of one upload.
    std::string Log() { return testing_support::ReadFileBytes(work / "serve.log"); }

    // The log's events since logged bytes, checked against what the remote held before
    // (before) and what the site serves: every file of the site is on the remote before the
    // list goes up, the signature before the list, nothing removed before it, nothing removed
    // that the site holds.
    void CheckOrder(size_t logged, std::set<std::string> present, const std::map<std::string, std::string>& site) {
        // present starts as the remote's names before the upload and grows with each PUT, so it
        // holds what the remote had at each point of the log.
        const std::vector<Event> events = Events(Log().substr(logged));
        bool listUp = false, signatureUp = false;
        for (const Event& event : events) {
            // A removal must come after the list and must not hit a file the site still serves.
            if (!event.Put) {
                EXPECT_TRUE(listUp) << event.Path << " removed before the list was uploaded";
                EXPECT_EQ(site.count(event.Path), 0u) << event.Path << " removed, but the site holds it";
                present.erase(event.Path);
                continue;
            }
            // When the list goes up, its signature must already be up if the site has one, and
            // every file the site serves must already be on the remote.
            if (event.Path == "files.lst.bz2") {
                EXPECT_TRUE(signatureUp || !site.count("files.lst.bz2.minisig")) << "the list went up before its signature";
                for (const auto& file : site)
                    EXPECT_TRUE(file.first == "files.lst.bz2" || present.count(file.first))
                        << file.first << " was not on the remote when the list went up";
                listUp = true;
            }
            if (event.Path == "files.lst.bz2.minisig")
                signatureUp = true;
            // Every PUT, the list's own included, adds its path to present.
            present.insert(event.Path);
        }
        // An upload that never sent the list fails here, and the whole log is printed.
        EXPECT_TRUE(listUp) << Log();
    }

    // The names of the files on the remote now, passed to CheckOrder as what the remote held
    // before.
    std::set<std::string> RemoteNames() {
        std::set<std::string> names;
        for (const auto& file : Tree(work / "remote"))
            names.insert(file.first);
        return names;
    }

    TempDir work;
    int port = 0;
    std::unique_ptr<tools_testing::ChildProcess> server;
};

TEST_F(UploadTest, TheRemoteGetsTheListOnlyAfterWhatItNamesAndLosesTheRestAfterIt) {
    ASSERT_EQ(Publish().ExitCode, 0);
    // Two files the site does not hold, which the upload must remove, and only after the list.
    work.Write("remote/stale.bz2", "an archive of a file long gone");
    work.Write("remote/packs/0123456789abcdef0123456789abcdef.zst", "a pack no list names");
    std::set<std::string> before = RemoteNames();
    // The log's size before this upload, so that CheckOrder sees only the events that follow it.
    size_t logged = Log().size();
    ProgramResult uploaded = Upload();
    ASSERT_EQ(uploaded.ExitCode, 0) << uploaded.Out << uploaded.Err;
    EXPECT_TRUE(Has(uploaded.Out, "upload: mirror: now serves")) << uploaded.Out;
    // After the upload the remote holds exactly what the site serves, byte for byte.
    EXPECT_EQ(Tree(work / "remote"), Served(work / "site"));
    CheckOrder(logged, before, Served(work / "site"));

    // The next publish: a file changed, one removed, one added; and a page edited to another
    // text of the same size, which a comparison by size alone would miss on this remote.
    work.Write("client/system/l2.ini", "[Engine]\nGameName=Lineage II, patched\n");
    fs::remove(work / "client/textures/sky.utx");
    work.Write("client/textures/sea.utx", "a sea");
    ASSERT_EQ(Publish().ExitCode, 0);
    std::string page = work.Read("site/index.html");
    ASSERT_FALSE(page.empty());
    // The middle character becomes 'y' if it was 'x' and 'x' otherwise, so the page always changes
    // while its size stays the same.
    page[page.size() / 2] = page[page.size() / 2] == 'x' ? 'y' : 'x';
    work.Write("site/index.html", page);
    // A file of the publisher's own, which Served drops and the upload must not send.
    work.Write("site/.torvane-publish-earlier/left.part", "the publisher's own");
    before = RemoteNames();
    logged = Log().size();
    uploaded = Upload();
    ASSERT_EQ(uploaded.ExitCode, 0) << uploaded.Out << uploaded.Err;
    EXPECT_EQ(Tree(work / "remote"), Served(work / "site"));
    CheckOrder(logged, before, Served(work / "site"));

    // What players get from it over HTTP.
    const ProgramResult verified = RunProgram(TORVANE_PUBLISH_EXE, {"verify", "http://127.0.0.1:" + std::to_string(port) + "/"});
    EXPECT_EQ(verified.ExitCode, 0) << verified.Out;
}

TEST_F(UploadTest, ADryRunTellsAndChangesNothing) {
    ASSERT_EQ(Publish().ExitCode, 0);
    work.Write("remote/stale.bz2", "an archive of a file long gone");
    const auto before = Tree(work / "remote");
    // A dry run must leave the remote's files and bytes just as they were.
    const ProgramResult dry = Upload({"--dry-run"});
    ASSERT_EQ(dry.ExitCode, 0) << dry.Err;
    EXPECT_EQ(Tree(work / "remote"), before);
    // Each copy and delete that was skipped is reported on standard error, in rclone's own words.
    EXPECT_TRUE(Has(dry.Err, "files.lst.bz2: Skipped copy as --dry-run is set")) << dry.Err;
    EXPECT_TRUE(Has(dry.Err, "stale.bz2: Skipped delete as --dry-run is set")) << dry.Err;
    EXPECT_TRUE(Has(dry.Out, "upload: mirror:: dry run, nothing changed")) << dry.Out;
}

TEST_F(UploadTest, FailuresNameTheRemote) {
    ASSERT_EQ(Publish().ExitCode, 0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* error;
    };
    // An unknown remote ends with 1; a folder holding no files.lst.bz2 and a missing remote are
    // usage errors and end with 2.
    const std::vector<Case> cases = {
        {{"upload", work / "site", "nosuch:updater"}, 1, "torvane-publish: upload to nosuch:updater: "},
        {{"upload", work / "client", "mirror:"}, 2, "holds no files.lst.bz2: publish into it first"},
        {{"upload", work / "site"}, 2, "upload expects SITE"},
    };
    for (const Case& c : cases) {
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, c.args);
        EXPECT_EQ(result.ExitCode, c.exitCode) << c.error;
        EXPECT_TRUE(Has(result.Err, c.error)) << result.Err;
    }
    // None of the three failures may write anything to the remote.
    EXPECT_TRUE(Tree(work / "remote").empty());
}

TEST(UploadPlanTest, TheCommandsAndTheirOrder) {
    // The excludes match the paths PublishersOwn drops, so the remote never gets them.
    const std::vector<std::string> own = {"--exclude", "/.torvane-publish-state", "--exclude",
                                          "/.torvane-publish-earlier/**", "--exclude", "*.part"};
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The two flags decide the plan: here there is a signature (4 steps, minisig included) and no
    // --dry-run; the second set below gives 3 steps, each ending in --dry-run.
    publish::UploadOptions options{"site", "mirror:rus", false, true};
    const std::vector<publish::UploadStep> steps = publish::UploadSteps(options, publish::RemoteCompare::ModTime);
    ASSERT_EQ(steps.size(), 4u);
    // The first copy sends everything except the list and its signature, and removes nothing.
    EXPECT_EQ(steps[0].Args, with(with({"copy", "site", "mirror:rus"}, own),
                                  {"--exclude", "/files.lst.bz2", "--exclude", "/files.lst.bz2.minisig"}));
    EXPECT_EQ(steps[1].Args, (std::vector<std::string>{"copyto", "site/files.lst.bz2.minisig",
                                                       "mirror:rus/files.lst.bz2.minisig", "--ignore-times"}));
    EXPECT_EQ(steps[2].Args, (std::vector<std::string>{"copyto", "site/files.lst.bz2", "mirror:rus/files.lst.bz2",
                                                       "--ignore-times"}));
    // The sync comes last, once the list is up, and it is the only step that removes files; with
    // ModTime it compares by size only.
    EXPECT_EQ(steps[3].Args, with({"sync", "site", "mirror:rus", "--size-only"}, own));

    // Unsigned, a dry run, a remote with checksums.
    options = {"site", "mirror:", true, false};
    // With Checksum the first copy compares by hash: "--checksum" is Args[3], right after "copy",
    // the site and the remote.
    const std::vector<publish::UploadStep> dry = publish::UploadSteps(options, publish::RemoteCompare::Checksum);
    ASSERT_EQ(dry.size(), 3u);
    EXPECT_EQ(dry[0].Args[3], "--checksum");
    // "mirror:" is joined to the file name with no slash, "mirror:files.lst.bz2", while
    // "mirror:rus" takes one, "mirror:rus/files.lst.bz2".
    EXPECT_EQ(dry[1].Args, (std::vector<std::string>{"copyto", "site/files.lst.bz2", "mirror:files.lst.bz2",
                                                     "--ignore-times", "--dry-run"}));
    for (const publish::UploadStep& step : dry)
        EXPECT_EQ(step.Args.back(), "--dry-run") << step.What;
    // With Everything the copy sends every file again, through --ignore-times.
    EXPECT_EQ(publish::UploadSteps(options, publish::RemoteCompare::Everything)[0].Args[3], "--ignore-times");
}

TEST(UploadPlanTest, WhatTheRemoteKeepsDecidesHowChangesAreFound) {
    const struct Case {
        const char* features;
        publish::RemoteCompare compare;
    } cases[] = {
        {R"({"Name": "mirror", "Precision": 3153600000000000000, "Hashes": []})", publish::RemoteCompare::Everything},
        {R"({"Name": "s3", "Precision": 1000000000, "Hashes": [ "md5" ]})", publish::RemoteCompare::Checksum},
        {R"({"Name": "ftp", "Precision": 1000000000, "Hashes": []})", publish::RemoteCompare::ModTime},
        {R"({"Name": "odd"})", publish::RemoteCompare::Everything},
    };
    // md5 in Hashes gives Checksum; a precision of one second (1000000000) without hashes gives
    // ModTime; the huge precision, and features holding no precision or hashes at all, give
    // Everything.
    for (const Case& c : cases)
        EXPECT_EQ(publish::CompareFromFeatures(c.features), c.compare) << c.features;
}

}  // namespace
