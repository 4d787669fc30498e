// What the built tools say, and with which exit code, when they are used wrongly or handed
// names the launcher refuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/md5.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/tools/ChildProcess.h"

namespace fs = std::filesystem;
using testing_support::TempDir;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

// One run: its arguments, the exit code expected and the whole of stderr expected.
struct UsageCase {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
};

// Runs each case and compares exit code and stderr exactly; the arguments joined with spaces name
// the failing case in the message.
void ExpectAnswers(const char* program, const std::vector<UsageCase>& cases) {
    for (const UsageCase& c : cases) {
        const ProgramResult result = RunProgram(program, c.args);
        std::string shown;
        for (const std::string& arg : c.args)
            shown += " " + arg;
        EXPECT_EQ(result.ExitCode, c.exitCode) << program << shown;
        EXPECT_EQ(result.Err, c.err) << program << shown;
    }
}

// Usage errors exit 2 and end with the hint; client holds a real file, a.txt, so the cases about a
// file where a folder belongs have something to point at.
TEST(CommandLineErrorsTest, PublishRefusesBadUsageWithExitCode2) {
    TempDir work;
    work.Write("client/a.txt", "a");
    const std::string client = work / "client";
    // The leading newline ends the message line, so the hint stands on a line of its own.
    const std::string hint = "\nTry 'torvane-publish --help'.\n";
    // Among the cases, --config takes client as its value, leaving one folder and so the
    // missing-folders message; an output that is a file inside the source gets the lie-apart
    // message, not the not-a-folder one.
    ExpectAnswers(TORVANE_PUBLISH_EXE, {
        {{}, 2, "torvane-publish: expected the SOURCE and OUTPUT folders" + hint},
        {{client}, 2, "torvane-publish: expected the SOURCE and OUTPUT folders" + hint},
        {{"--bogus", client, work / "out"}, 2, "torvane-publish: unknown option --bogus" + hint},
        {{"--jobs", "x", client, work / "out"}, 2,
         "torvane-publish: --jobs needs a whole number from 1 to 256, not \"x\"" + hint},
        {{"--jobs", "0", client, work / "out"}, 2, "torvane-publish: --jobs needs a whole number from 1 to 256, not \"0\"" + hint},
        {{"--unsigned", "--sign", work / "k", client, work / "out"}, 2,
         "torvane-publish: --unsigned and --sign exclude each other" + hint},
        {{"--pack-level", "0", client, work / "out"}, 2,
         "torvane-publish: --pack-level needs a whole number from 1 to 19, not \"0\"" + hint},
        {{"--pack-level", "20", client, work / "out"}, 2,
         "torvane-publish: --pack-level needs a whole number from 1 to 19, not \"20\"" + hint},
        {{"--pack-level", "fast", client, work / "out"}, 2,
         "torvane-publish: --pack-level needs a whole number from 1 to 19, not \"fast\"" + hint},
        {{work / "client/a.txt", work / "out"}, 2,
         "torvane-publish: the source " + (work / "client/a.txt") + " is not a folder" + hint},
        {{"--no-packs", "--pack-level", "3", client, work / "out"}, 2,
         "torvane-publish: --pack-level and --no-packs exclude each other" + hint},
        {{"--config", client, work / "out"}, 2, "torvane-publish: expected the SOURCE and OUTPUT folders" + hint},
        {{work / "missing", work / "out"}, 2,
         "torvane-publish: the source folder " + (work / "missing") + " does not exist" + hint},
        {{client, work / "client/out"}, 2,
         "torvane-publish: the source and output folders must lie apart, neither inside the other" + hint},
        {{client, client}, 2,
         "torvane-publish: the source and output folders must lie apart, neither inside the other" + hint},
        {{client, work / "client/a.txt"}, 2,
         "torvane-publish: the source and output folders must lie apart, neither inside the other" + hint},
    });
    // An output that is a file outside the source is refused as not a folder.
    work.Write("file", "x");
    ExpectAnswers(TORVANE_PUBLISH_EXE, {{{client, work / "file"}, 2, "torvane-publish: the output " + (work / "file") + " is not a folder" + hint}});
    // None of the refused runs created the output folder.
    EXPECT_FALSE(work.Exists("out"));
}

// rfind starting at 0 can only match at 0, so this checks that the usage text opens the help.
TEST(CommandLineErrorsTest, PublishHelpExplainsTheConfigurationAndExitCodes) {
    const ProgramResult help = RunProgram(TORVANE_PUBLISH_EXE, {"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Out.rfind("Usage: torvane-publish [--config FILE] [--jobs N] [--launcher FILE]\n"
                             "                       [--sign SECRET_KEY_FILE [--expires-after D] [--channel NAME]\n"
                             "                        | --unsigned]\n"
                             "                       [--no-packs | --pack-level N] [--prune] [--dry-run] SOURCE OUTPUT\n", 0), 0u)
        << help.Out;
    // What the publisher does with the archives of removed files, as the README says.
    EXPECT_NE(help.Out.find("The archives of removed files stay until the next publish"), std::string::npos);
    // Each configuration key, file name and exit-code phrase listed must appear somewhere in the
    // help.
    for (const char* part : {"torvane-publish keygen PUBLIC_KEY_FILE SECRET_KEY_FILE\n", "--sign FILE",
                             "TORVANE_SIGN_PASSWORD", "files.lst.bz2.minisig", "[list]", "Revision =", "ModHosts =", "Host =", "Self =", "[files]", "Critical =",
                             "Exclude =", "Exit codes: 0 published, 1 failed", "--no-packs", "--pack-level N",
                             "packs/<md5>.zst"})
        EXPECT_NE(help.Out.find(part), std::string::npos) << part;
}

// promote and revert each have a hint of their own; a revert on a folder with nothing kept is no
// usage error but a failure, exit 1, without the hint.
TEST(CommandLineErrorsTest, PromoteAndRevertRefuseBadUsageWithExitCode2) {
    TempDir work;
    const std::string promote = "\nTry 'torvane-publish promote --help'.\n";
    const std::string revert = "\nTry 'torvane-publish revert --help'.\n";
    ExpectAnswers(TORVANE_PUBLISH_EXE, {
        {{"promote"}, 2, "torvane-publish: promote expects the STAGING and LIVE folders" + promote},
        {{"promote", work / "a"}, 2, "torvane-publish: promote expects the STAGING and LIVE folders" + promote},
        {{"revert"}, 2, "torvane-publish: revert expects the OUTPUT folder" + revert},
        {{"revert", "--unsigned", "--sign", work / "k", work / "a"}, 2,
         "torvane-publish: --unsigned and --sign exclude each other" + revert},
        {{"revert", "--expires-after", "1d", work / "a"}, 2,
         "torvane-publish: --expires-after needs --sign: only a signed list carries an expiry" + revert},
        {{"revert", work / "a"}, 1,
         "torvane-publish: " + (work / "a") + " keeps no earlier publish to go back to (one is kept from the next "
         "publish that changes the list); to undo this one, publish the client as it should be\n"},
    });
}

// --dry-run tells what a publish would change and leaves the output as it was.
TEST(CommandLineErrorsTest, ADryRunPrintsTheChangesAndWritesNothing) {
    // Publishes once, then changes one file, adds one and removes one, so the dry run has one of
    // each to report.
    TempDir work;
    work.Write("client/system/l2.exe", "v1");
    work.Write("client/gone.txt", "gone");
    ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {work / "client", work / "out"}).ExitCode, 0);
    const std::string state = work.Read("out/.torvane-publish-state");
    work.Write("client/system/l2.exe", "v2");
    work.Write("client/new.txt", "new");
    fs::remove(work / "client/gone.txt");
    const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, {"--dry-run", work / "client", work / "out"});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    // The dry run names files with a backslash between folder and file, and sees the revision go
    // from 1 to 2.
    EXPECT_EQ(result.Out, "add    new.txt\nchange system\\l2.exe\nremove gone.txt\n"
                          "torvane-publish: dry run: 1 added, 1 changed, 1 removed, 0 kept; files.lst.bz2 Rev 1 -> 2; "
                          "nothing was written\n");
    // The state file is byte for byte as the real publish left it, and no archive for new.txt was
    // written.
    EXPECT_EQ(work.Read("out/.torvane-publish-state"), state);
    EXPECT_FALSE(work.Exists("out/new.txt.bz2"));
    // EXPECT_FALSE on the exit code expects 0: a dry run into a folder that does not exist
    // succeeds and still creates nothing.
    EXPECT_FALSE(RunProgram(TORVANE_PUBLISH_EXE, {"--dry-run", work / "client", work / "new-out"}).ExitCode);
    EXPECT_FALSE(work.Exists("new-out"));
}

// promote and revert --dry-run print their plan and exit 0; promoting what is live says so.
TEST(CommandLineErrorsTest, PromoteAndRevertDryRunsPrintThePlanAndChangeNothing) {
    // The staging folder holds a single publish, so promote has a plan to print while revert has
    // nothing to go back to.
    TempDir work;
    work.Write("client/system/l2.exe", "v1");
    ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {work / "client", work / "stage"}).ExitCode, 0);
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out;  // a part of it
        std::string err;
    } cases[] = {
        {{"promote", "--dry-run", work / "stage", work / "live"}, 0,
         "write " + (work / "live") + "/files.lst.bz2\ntorvane-publish: dry run: promoting Rev 1 from " +
             (work / "stage") + " to " + (work / "live") + " would write ", ""},
        {{"revert", "--dry-run", work / "stage"}, 1, "",
         "torvane-publish: " + (work / "stage") + " keeps no earlier publish to go back to (one is kept from the next "
         "publish that changes the list); to undo this one, publish the client as it should be\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, c.args);
        EXPECT_EQ(result.ExitCode, c.exitCode) << c.args[0] << result.Err;
        // Finding an empty expected out succeeds on any output, so the revert case is checked only
        // by exit code and stderr.
        EXPECT_NE(result.Out.find(c.out), std::string::npos) << result.Out;
        EXPECT_EQ(result.Err, c.err);
    }
    // The dry promote did not create the live folder.
    EXPECT_FALSE(work.Exists("live"));
    ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {"promote", work / "stage", work / "live"}).ExitCode, 0);
    // A second real promote finds the same revision, list and signature already live, and exits 0
    // with nothing to do.
    const ProgramResult again = RunProgram(TORVANE_PUBLISH_EXE, {"promote", work / "stage", work / "live"});
    EXPECT_EQ(again.ExitCode, 0);
    EXPECT_EQ(again.Out, "torvane-publish: " + (work / "stage") + " is revision 1 like " + (work / "live") +
                             ", with the same list and signature: nothing to promote\n");
}

// Four odd names: the blank only warns, while the pipe, the colon and the device name are refused,
// so the count says 3, the exit code is 1 and no output folder is made.
TEST(CommandLineErrorsTest, PublishRefusesNamesTheLauncherWouldRefuseWithExitCode1) {
    TempDir work;
    work.Write("client/system/l2.exe", "MZ");
    work.Write("client/bad|name.txt", "x");
    work.Write("client/data/aux.dat", "x");
    work.Write("client/data/a:b", "x");
    work.Write("client/my file.txt", "x");
    const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, {work / "client", work / "out"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err,
              "torvane-publish: warning: my file.txt: contains a blank; the launcher puts names into URLs as they are, "
              "so some servers and proxies will not serve it\n"
              "torvane-publish: refused: bad|name.txt: contains \"|\", the update list's field separator\n"
              "torvane-publish: refused: data/a:b: contains a colon, which Windows takes for a drive or a stream\n"
              "torvane-publish: refused: data/aux.dat: uses \"aux.dat\", a Windows device name\n"
              "torvane-publish: 3 name(s) the launcher would refuse; rename or exclude them. Nothing was published.\n");
    EXPECT_FALSE(work.Exists("out"));
}

// The Self entry is the file's second line, hence p.ini:2 in the message, and a value with a
// folder in it is a failure, exit 1, not a usage error.
TEST(CommandLineErrorsTest, PublishReportsABadConfigurationWithItsLine) {
    TempDir work;
    work.Write("client/a.txt", "a");
    work.Write("p.ini", "[list]\nSelf = bin\\Torvane.exe\n");
    const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, {"--config", work / "p.ini", work / "client", work / "out"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err, "torvane-publish: " + (work / "p.ini") +
                              ":2: Self \"bin\\Torvane.exe\" must be a bare file name in the client's top folder, "
                              "without folders\n");
}

// Numbers are checked as text against their range: -1 is below 0 and 2147483648 is one past
// 2147483647; a repeated --connections and a ninth --mirror are usage errors too.
TEST(CommandLineErrorsTest, UpdateRefusesBadUsageWithExitCode2) {
    const std::string hint = "\nTry 'torvane-update --help'.\n";
    ExpectAnswers(TORVANE_UPDATE_EXE, {
        {{"--bogus"}, 2, "torvane-update: unknown option --bogus" + hint},
        {{"--url"}, 2, "torvane-update: --url needs a value" + hint},
        {{"--url", "ftp://example.invalid/"}, 2, "torvane-update: --url needs an http:// URL, not \"ftp://example.invalid/\"" + hint},
        {{"--revision", "-1"}, 2, "torvane-update: --revision needs a whole number from 0 to 2147483647, not \"-1\"" + hint},
        {{"--revision", "2147483648"}, 2,
         "torvane-update: --revision needs a whole number from 0 to 2147483647, not \"2147483648\"" + hint},
        {{"--full=yes"}, 2, "torvane-update: --full takes no value" + hint},
        {{"somewhere"}, 2, "torvane-update: unexpected argument \"somewhere\"" + hint},
        {{"--dir", ""}, 2, "torvane-update: --dir needs a folder" + hint},
        {{"--public-key", ""}, 2, "torvane-update: --public-key needs a key" + hint},
        // The key is read when the run starts: a key that cannot be read is no bad usage.
        {{"--public-key", "/nonexistent/list.pub"}, 1,
         "torvane-update: --public-key: cannot open: /nonexistent/list.pub (No such file or directory)\n"},
        {{"--public-key", "/"}, 1, "torvane-update: --public-key: / is a folder, not a public key file\n"},
        {{"--dir", "/nonexistent/game"}, 1, "torvane-update: cannot enter the folder: /nonexistent/game (No such file or directory)\n"},
        {{"--verbose=1"}, 2, "torvane-update: --verbose takes no value" + hint},
        {{"--connections", "0"}, 2, "torvane-update: --connections needs a whole number from 1 to 16, not \"0\"" + hint},
        {{"--connections", "17"}, 2, "torvane-update: --connections needs a whole number from 1 to 16, not \"17\"" + hint},
        {{"--connections", "six"}, 2, "torvane-update: --connections needs a whole number from 1 to 16, not \"six\"" + hint},
        {{"--connections", "2", "--connections", "3"}, 2, "torvane-update: --connections given twice" + hint},
        {{"--mirror", "ftp://mirror.invalid/"}, 2,
         "torvane-update: --mirror needs an http:// URL, not \"ftp://mirror.invalid/\"" + hint},
        {{"--mirror", "http://1/", "--mirror", "http://2/", "--mirror", "http://3/", "--mirror", "http://4/", "--mirror",
          "http://5/", "--mirror", "http://6/", "--mirror", "http://7/", "--mirror", "http://8/", "--mirror", "http://9/"},
         2, "torvane-update: --mirror is given more than 8 times" + hint},
    });
}

// TORVANE_UPDATE_URL is a string literal pasted into the expected text, so the help must print the
// built-in default URL.
TEST(CommandLineErrorsTest, UpdateHelpSaysItNeverReplacesItself) {
    const ProgramResult help = RunProgram(TORVANE_UPDATE_EXE, {"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Out.rfind("Usage: torvane-update [--url URL] [--dir DIR] [--full] [--backup] [--revision N]\n", 0), 0u);
    EXPECT_NE(help.Out.find("This tool never replaces itself"), std::string::npos);
    EXPECT_NE(help.Out.find("(default: " TORVANE_UPDATE_URL ")"), std::string::npos);
    EXPECT_NE(help.Out.find("[--public-key KEY] [--mirror URL]... [--connections N]\n"), std::string::npos);
    EXPECT_NE(help.Out.find("  --connections N archive requests under way at once"), std::string::npos);
}

// The run must get as far as downloading the list, then fail with the last stdout line saying so.
TEST(CommandLineErrorsTest, UpdateWithoutAServerEndsFailedWithExitCode1) {
    TempDir game;
    const ProgramResult result =
        RunProgram(TORVANE_UPDATE_EXE, {"--url", testing_support::RefusedBaseUrl(), "--dir", game.Path()});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Out.find("Downloading updates list\n"), std::string::npos) << result.Out;
    // rfind from size - 2 skips the final newline and finds the one before the last line: for
    // "a\nb\n" it finds 1, and substr gives "b\n"; with a single line it gives npos, and npos + 1
    // wraps to 0, the whole text.
    EXPECT_EQ(result.Out.substr(result.Out.rfind('\n', result.Out.size() - 2) + 1), "torvane-update: Update Failed\n");
}

TEST(CommandLineErrorsTest, UpdateRefusesListPathsThatLeaveTheGameFolder) {
    TempDir work;
    const std::string ok = "fine\n";
    // The size field is the archive's exact size, as the publisher writes it.
    const std::string size = std::to_string(testing_support::Bz2Compress(ok).size());
    // A list in the updater's format, with CRLF line ends: a settings block with Rev and ModHosts,
    // then critical files as name|digest|archive size, where ..\escape.txt climbs out of the game
    // folder.
    const std::string list =
        "[settings]\r\nRev|1\r\nModHosts|0\r\n[/settings]\r\n"
        "[files_critical]\r\n"
        "..\\escape.txt|" + BytesDigestHex(ok) + "|" + size + "\r\n"
        "ok.txt|" + BytesDigestHex(ok) + "|" + size + "\r\n"
        "[/files_critical]\r\n";
    testing_support::HttpServer server;
    server.Serve("/files.lst.bz2", testing_support::Bz2Compress(list));
    server.Serve("/ok.txt.bz2", testing_support::Bz2Compress(ok));
    server.Serve("/escape.txt.bz2", testing_support::Bz2Compress(ok));
    fs::create_directories(work / "game");
    // The game folder is work/game, so an escaping file would land at work/escape.txt.
    const ProgramResult result = RunProgram(TORVANE_UPDATE_EXE, {"--url", server.BaseUrl(), "--dir", work / "game"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Out.substr(result.Out.rfind('\n', result.Out.size() - 2) + 1), "torvane-update: Update Failed\n");
    // The run fails, yet ok.txt is written, escape.txt never appears beside the game folder, and
    // its archive was never requested.
    EXPECT_EQ(work.Read("game/ok.txt"), ok);
    EXPECT_FALSE(work.Exists("escape.txt"));
    EXPECT_EQ(server.Requests("/escape.txt.bz2"), 0);
}

// gone.txt is listed but never served, so the server answers 404; the run fails naming that URL on
// stderr, and the count covers only ok.txt.
TEST(CommandLineErrorsTest, UpdateSaysWhatItCouldNotFetchAndCountsOnlyWhatCame) {
    TempDir game;
    const std::string ok = "fine\n";
    const std::string list =
        "[settings]\r\nRev|1\r\nModHosts|0\r\n[/settings]\r\n"
        "[files_critical]\r\n"
        "ok.txt|" + BytesDigestHex(ok) + "|" + std::to_string(testing_support::Bz2Compress(ok).size()) + "\r\n"
        "gone.txt|" + BytesDigestHex(ok) + "|30\r\n"
        "[/files_critical]\r\n";
    testing_support::HttpServer server;
    server.Serve("/files.lst.bz2", testing_support::Bz2Compress(list));
    server.Serve("/ok.txt.bz2", testing_support::Bz2Compress(ok));
    const ProgramResult result = RunProgram(TORVANE_UPDATE_EXE, {"--url", server.BaseUrl(), "--dir", game.Path()});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Out.find("torvane-update: 1 file(s) fetched"), std::string::npos) << result.Out;
    EXPECT_EQ(result.Err, "torvane-update: failed: HTTP status 404: " + server.BaseUrl() + "gone.txt.bz2\n");
    EXPECT_EQ(game.Read("ok.txt"), ok);
}

// The list lacks Rev: the run stops with exit 1 and leaves no files.lst in the game folder.
TEST(CommandLineErrorsTest, AListWithoutItsRevisionStopsTheRunWithExitCode1) {
    TempDir game;
    testing_support::HttpServer server;
    server.Serve("/files.lst.bz2", testing_support::Bz2Compress("[settings]\r\nModHosts|0\r\n[/settings]\r\n"));
    const ProgramResult result = RunProgram(TORVANE_UPDATE_EXE, {"--url", server.BaseUrl(), "--dir", game.Path()});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err.rfind("torvane-update: the run stopped: ", 0), 0u) << result.Err;
    EXPECT_FALSE(game.Exists("files.lst"));
}

}  // namespace

// A base URL that refuses connections is passed over for the mirror, whatever the connection
// count; the run ends well and tells no failure.
TEST(CommandLineErrorsTest, UpdateTakesEverythingFromAMirrorWhenTheBaseUrlIsDown) {
    // Only the mirror serves anything; the base URL refuses connections.
    const std::string ok = "fine\n";
    const std::string list =
        "[settings]\r\nRev|1\r\nModHosts|0\r\n[/settings]\r\n"
        "[files_critical]\r\n"
        "ok.txt|" + BytesDigestHex(ok) + "|" + std::to_string(testing_support::Bz2Compress(ok).size()) + "\r\n"
        "[/files_critical]\r\n";
    testing_support::HttpServer mirror;
    mirror.Serve("/files.lst.bz2", testing_support::Bz2Compress(list));
    mirror.Serve("/ok.txt.bz2", testing_support::Bz2Compress(ok));
    // Once with one connection and once with sixteen; each pass has a fresh game folder, so the
    // second run fetches everything again.
    for (const char* connections : {"1", "16"}) {
        SCOPED_TRACE(connections);
        TempDir game;
        const ProgramResult result =
            RunProgram(TORVANE_UPDATE_EXE, {"--url", testing_support::RefusedBaseUrl(), "--mirror", mirror.BaseUrl(),
                                            "--connections", connections, "--dir", game.Path()});
        EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
        EXPECT_EQ(result.Err, "");
        EXPECT_EQ(game.Read("ok.txt"), ok);
    }
}

// Every tool, and every command of the publisher, answers --version with the project's version
// alone, whatever else is given.
TEST(CommandLineErrorsTest, EveryToolTellsItsVersion) {
    // The second update case gives a URL that the usage checks would refuse, yet --version still
    // wins.
    const struct {
        const char* program;
        std::vector<std::string> args;
        const char* name;
    } cases[] = {
        {TORVANE_UPDATE_EXE, {"--version"}, "torvane-update"},
        {TORVANE_UPDATE_EXE, {"--url", "ftp://not.checked/", "--version"}, "torvane-update"},
        {TORVANE_PUBLISH_EXE, {"--version"}, "torvane-publish"},
        {TORVANE_PUBLISH_EXE, {"verify", "--version"}, "torvane-publish"},
        {TORVANE_PUBLISH_EXE, {"stats", "--version"}, "torvane-publish"},
        {TORVANE_SAMPLE_CLIENT_EXE, {"--version"}, "torvane-sample-client"},
    };
    for (const auto& c : cases) {
        const ProgramResult result = RunProgram(c.program, c.args);
        EXPECT_EQ(result.ExitCode, 0) << c.name;
        // The version macro is pasted into the literal: the output is the name, a space, the
        // version and a newline, nothing else.
        EXPECT_EQ(result.Out, std::string(c.name) + " " TORVANE_VERSION "\n");
        EXPECT_EQ(result.Err, "");
    }
    const ProgramResult help = RunProgram(TORVANE_UPDATE_EXE, {"--help"});
    EXPECT_NE(help.Out.find("  --version "), std::string::npos);
    EXPECT_NE(RunProgram(TORVANE_PUBLISH_EXE, {"--help"}).Out.find("  --version "), std::string::npos);
}

// A key given for a site that publishes no signature: the run says the site is not signed.
TEST(CommandLineErrorsTest, AKeyAgainstAnUnsignedSiteSaysTheSiteIsNotSigned) {
    // The site serves only a list; given a public key, the update asks for the list's .minisig,
    // gets 404 and stops before updating anything.
    TempDir work;
    const std::string list = "[settings]\r\nRev|1\r\nModHosts|0\r\n[/settings]\r\n";
    testing_support::HttpServer server;
    server.Serve("/files.lst.bz2", testing_support::Bz2Compress(list));
    ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {"keygen", work / "list.pub", work / "list.key"}).ExitCode, 0);
    fs::create_directories(work / "game");
    const ProgramResult result =
        RunProgram(TORVANE_UPDATE_EXE, {"--url", server.BaseUrl(), "--public-key", work / "list.pub", "--dir", work / "game"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err, "torvane-update: nothing was updated: the site is not signed: " + server.BaseUrl() +
                              "files.lst.bz2.minisig does not exist (HTTP status 404); publish with --sign, or "
                              "run without --public-key\n");
}

// Two requests for the list from two addresses, one IPv4 and one IPv6, both saying rev 4 in their
// user agent: the table shows 2 players and 2 requests for revision 4 and none under other.
TEST(CommandLineErrorsTest, StatsCountsALogAndRefusesBadUsage) {
    TempDir work;
    work.Write("access.log",
               "192.0.2.1 - - [17/Dec/2026:10:00:00 +0000] \"GET /files.lst.bz2 HTTP/1.1\" 200 90 \"-\" "
               "\"Torvane/0.1.0 (rev 4)\"\n"
               "2001:db8::1 - - [17/Dec/2026:10:00:01 +0000] \"GET /files.lst.bz2 HTTP/1.1\" 200 90 \"-\" "
               "\"Torvane/0.1.0 (rev 4)\"\n");
    const ProgramResult table = RunProgram(TORVANE_PUBLISH_EXE, {"stats", work / "access.log"});
    EXPECT_EQ(table.ExitCode, 0) << table.Err;
    EXPECT_EQ(table.Out,
              "revision  version  players  requests\n"
              "       4  0.1.0          2         2\n"
              "   other                 0         0\n"
              "0 line(s) not in the combined format, skipped\n");
    const ProgramResult json = RunProgram(TORVANE_PUBLISH_EXE, {"stats", "--json", work / "access.log"});
    EXPECT_EQ(json.ExitCode, 0);
    // The JSON form must open with the same revision-4 row.
    EXPECT_EQ(json.Out.rfind("{\"launchers\": [\n  {\"revision\": 4, \"version\": \"0.1.0\", \"players\": 2", 0), 0u)
        << json.Out;
    const std::string hint = "\nTry 'torvane-publish stats --help'.\n";
    // A folder or a missing log is a failure, exit 1 without the hint; a missing log argument or
    // an unknown option is a usage error, exit 2.
    ExpectAnswers(TORVANE_PUBLISH_EXE, {
        {{"stats"}, 2, "torvane-publish: stats expects one ACCESS_LOG" + hint},
        {{"stats", "--csv", work / "access.log"}, 2, "torvane-publish: unknown option --csv" + hint},
        {{"stats", work.Path()}, 1, "torvane-publish: " + work.Path() + " is a folder, not an access log\n"},
        {{"stats", work / "missing.log"}, 1,
         "torvane-publish: cannot open: " + (work / "missing.log") + " (No such file or directory)\n"},
    });
    EXPECT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {"stats", "--help"}).ExitCode, 0);
}
