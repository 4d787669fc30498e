// Signatures across tools: what the real minisign signs verifies in our code, and what
// torvane-publish signs verifies with minisign -V.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "data/ListComment.h"
#include "data/Minisign.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/tools/ChildProcess.h"

using testing_support::TempDir;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

// Runs the minisign program the build names in MINISIGN_EXE with these arguments and hands back
// its exit code and captured output as RunProgram reports them.
ProgramResult Minisign(const std::vector<std::string>& args) { return RunProgram(MINISIGN_EXE, args); }

// What our verifier says about dir's file and its signature; "" when taken.
std::string Refusal(const TempDir& dir, const std::string& publicKeyFile, const std::string& signature,
                    const std::string& file) {
    // Reads the public key, then checks the signature file against the data file. Only
    // SignatureError counts as a refusal; any other exception leaves this helper and fails the
    // test that called it.
    try {
        minisign::VerifyFile(minisign::ReadPublicKey(dir / publicKeyFile), dir / signature, dir / file);
        return "";
    } catch (const minisign::SignatureError& error) {
        const std::string text = error.what();
        // Keeps only what follows the first ": ", so the cases can compare just the reason, such
        // as "signed with another key", whatever comes before it in the message.
        return text.substr(text.find(": ") + 2);
    }
}

// Signs one file with the real minisign in its prehashed and legacy forms and with a non-matching
// key, then checks each signature with our verifier.
TEST(SigningInterop, MinisignSignaturesVerifyInOurCode) {
    TempDir dir;
    // Makes two key pairs without a password (-W) so that no prompt is shown. The second pair lets
    // one case sign with a key that op.pub does not match.
    ASSERT_EQ(Minisign({"-G", "-W", "-p", dir / "op.pub", "-s", dir / "op.key"}).ExitCode, 0);
    ASSERT_EQ(Minisign({"-G", "-W", "-p", dir / "other.pub", "-s", dir / "other.key"}).ExitCode, 0);
    // Makes a file of more than 1500 bytes, so the byte flipped at index 1500 below lies inside
    // it. Only its bytes are signed and verified here.
    dir.Write("files.lst.bz2", std::string("BZh91AY&SY") + std::string(3000, '\x5a') + "tail");
    // One signing run per case. refusal is the expected start of our verifier's reason; "" means
    // the signature must be accepted.
    struct Case {
        const char* name;
        std::vector<std::string> sign;  // minisign's arguments after -S -m FILE -x SIG
        const char* publicKey;
        std::string refusal;
    } cases[] = {
        {"prehashed, the default", {"-s", dir / "op.key", "-t", "rev:3"}, "op.pub", ""},
        {"legacy (-l)", {"-l", "-s", dir / "op.key", "-t", "rev:3"}, "op.pub", ""},
        {"another key", {"-s", dir / "other.key"}, "op.pub", "signed with another key"},
    };
    // Every case writes the same "sig" file, so each case replaces the signature the case before
    // it made.
    for (const Case& c : cases) {
        // The fixed arguments come first and the case's own arguments are appended, matching the
        // order the comment on Case::sign describes.
        std::vector<std::string> args = {"-S", "-m", dir / "files.lst.bz2", "-x", dir / "sig"};
        args.insert(args.end(), c.sign.begin(), c.sign.end());
        ASSERT_EQ(Minisign(args).ExitCode, 0) << c.name;
        // Compares only the first refusal.size() characters, so the expected text is a prefix of
        // the reason. With "" this check always passes, and the next line does the real work.
        EXPECT_EQ(Refusal(dir, c.publicKey, "sig", "files.lst.bz2").substr(0, c.refusal.size()), c.refusal) << c.name;
        // Checks acceptance apart from the text: an expected "" needs an empty refusal, and any
        // other expected reason needs a non-empty one.
        EXPECT_EQ(Refusal(dir, c.publicKey, "sig", "files.lst.bz2").empty(), c.refusal.empty()) << c.name;
        // One byte changed: refused whichever way it was signed.
        std::string bytes = dir.Read("files.lst.bz2");
        // XOR with 1 flips the lowest bit of byte 1500, which lies in the 3000-byte run. The
        // changed copy then differs from the signed file by one bit.
        bytes[1500] ^= 1;
        dir.Write("changed", bytes);
        // The same "sig", made for files.lst.bz2, is checked against the changed copy.
        EXPECT_NE(Refusal(dir, c.publicKey, "sig", "changed"), "") << c.name;
    }
}

// A small client published into dir/site with torvane-publish; extra arguments go first.
ProgramResult Publish(const TempDir& dir, const std::vector<std::string>& extra) {
    // Every call writes the same two files with the same bytes, so a second Publish into the same
    // site sees an unchanged client.
    dir.Write("client/system/l2.exe", "l2 program");
    dir.Write("client/readme.txt", "read me");
    std::vector<std::string> args = extra;
    // The source folder and the site folder go after all flags as the two positional arguments.
    args.insert(args.end(), {dir / "client", dir / "site"});
    return RunProgram(TORVANE_PUBLISH_EXE, args);
}

// minisign -V of the published list with a public key file: its exit code and output.
ProgramResult MinisignVerify(const TempDir& dir, const std::string& publicKeyFile) {
    // No -x is given, so minisign looks for the signature at the data file's path with ".minisig"
    // added.
    return Minisign({"-V", "-p", dir / publicKeyFile, "-m", dir / "site/files.lst.bz2"});
}

// Publishes with a minisign-made key, checks the result with minisign -V, then deletes the
// signature and checks that a second publish re-signs the same list.
TEST(SigningInterop, PublisherSignaturesVerifyWithMinisign) {
    TempDir dir;
    ASSERT_EQ(Minisign({"-G", "-W", "-p", dir / "op.pub", "-s", dir / "op.key"}).ExitCode, 0);
    const ProgramResult published = Publish(dir, {"--sign", dir / "op.key"});
    ASSERT_EQ(published.ExitCode, 0) << published.Err;
    // The publisher reports the signing on standard output. The test only needs this fixed start
    // of the line.
    EXPECT_NE(published.Out.find("signed files.lst.bz2 (key "), std::string::npos) << published.Out;
    const ProgramResult verified = MinisignVerify(dir, "op.pub");
    EXPECT_EQ(verified.ExitCode, 0) << verified.Err;
    // The trusted comment starts with a timestamp field. The next line checks that the fields
    // after it are tab-separated and that the first publish is revision 1.
    EXPECT_NE(verified.Out.find("Trusted comment: timestamp:"), std::string::npos) << verified.Out;
    EXPECT_NE(verified.Out.find("\tfile:files.lst.bz2\trev:1"), std::string::npos) << verified.Out;
    // Neither working file is left behind after a successful signed publish.
    EXPECT_FALSE(dir.Exists("site/files.lst.bz2.signing"));
    EXPECT_FALSE(dir.Exists("site/files.lst.bz2.minisig.part"));

    // An unchanged list whose signature went missing is signed where it lies.
    const std::string list = dir.Read("site/files.lst.bz2");
    // Removes only the signature and leaves the list and its archives in place.
    std::remove((dir / "site/files.lst.bz2.minisig").c_str());
    ASSERT_EQ(Publish(dir, {"--sign", dir / "op.key"}).ExitCode, 0);
    // The list bytes are unchanged: the second publish did not rebuild the list, it only wrote a
    // new signature for it.
    EXPECT_EQ(dir.Read("site/files.lst.bz2"), list);
    EXPECT_EQ(MinisignVerify(dir, "op.pub").ExitCode, 0);
}

// The published signature's trusted comment, as minisign -V shows it.
minisign::ListComment PublishedComment(const TempDir& dir) {
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // that return void, and this helper returns a value.
    const ProgramResult verified = MinisignVerify(dir, "op.pub");
    EXPECT_EQ(verified.ExitCode, 0) << verified.Err;
    const std::string prefix = "Trusted comment: ";
    const size_t at = verified.Out.find(prefix);
    EXPECT_NE(at, std::string::npos) << verified.Out;
    // Without a trusted comment line, a default ListComment is returned, so the caller's checks on
    // its fields fail instead of reading past the output.
    if (at == std::string::npos)
        return {};
    // The comment runs to the end of its line. If no newline follows, end is npos and the length
    // computed below becomes huge, so substr takes the rest of the output.
    const size_t end = verified.Out.find('\n', at);
    return minisign::ParseListComment(verified.Out.substr(at + prefix.size(), end - at - prefix.size()));
}

// Checks that --expires-after sets an expiry in the trusted comment, that a re-sign of an
// unchanged list moves it, and that signing without the flag drops it.
TEST(SigningInterop, PublisherWritesTheExpiryAskedForAndMovesItOnEveryPublish) {
    TempDir dir;
    ASSERT_EQ(Minisign({"-G", "-W", "-p", dir / "op.pub", "-s", dir / "op.key"}).ExitCode, 0);
    // The clock is read before and after the run, so the expiry can be bounded without knowing
    // when the publisher read the clock.
    const int64_t before = std::time(nullptr);
    const ProgramResult published = Publish(dir, {"--sign", dir / "op.key", "--expires-after", "30d"});
    const int64_t after = std::time(nullptr);
    ASSERT_EQ(published.ExitCode, 0) << published.Err;
    // Because it uses this helper, the checks below also prove the signature verifies with
    // minisign.
    const minisign::ListComment comment = PublishedComment(dir);
    EXPECT_EQ(comment.File, "files.lst.bz2");
    EXPECT_EQ(comment.Rev, 1);
    // ASSERT, so the dereferences below never touch an empty optional.
    ASSERT_TRUE(comment.Expires);
    // 30d is 30 × 86400 = 2592000 seconds, so Expires must lie in [before + 2592000, after +
    // 2592000].
    EXPECT_GE(*comment.Expires, before + 30 * 86400);
    EXPECT_LE(*comment.Expires, after + 30 * 86400);

    // Nothing changed: the list stays, but is signed again with the expiry moved on.
    const std::string list = dir.Read("site/files.lst.bz2");
    // The second run asks for 90 seconds. Only an upper bound is checked, against a clock read
    // after the run.
    ASSERT_EQ(Publish(dir, {"--sign", dir / "op.key", "--expires-after", "90s"}).ExitCode, 0);
    EXPECT_EQ(dir.Read("site/files.lst.bz2"), list);
    const minisign::ListComment again = PublishedComment(dir);
    ASSERT_TRUE(again.Expires);
    // An expiry no later than now + 90 shows that the 30-day value from the first publish was
    // replaced.
    EXPECT_LE(*again.Expires, std::time(nullptr) + 90);
    // And once more without the flag: an unexpiring signature replaces the expiring one.
    ASSERT_EQ(Publish(dir, {"--sign", dir / "op.key"}).ExitCode, 0);
    // A signature made without the flag carries no expiry, even though the one it replaced had
    // one.
    EXPECT_FALSE(PublishedComment(dir).Expires);
}

// Each bad use of --expires-after must end with exit code 2 and a message naming the problem,
// before anything is written.
TEST(SigningInterop, PublisherRefusesABadExpiryWithExitCode2) {
    TempDir dir;
    ASSERT_EQ(Minisign({"-G", "-W", "-p", dir / "op.pub", "-s", dir / "op.key"}).ExitCode, 0);
    // The cases are: the flag without --sign, a number without a unit, an unknown unit, and a zero
    // length. err is a part of the expected message.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--expires-after", "30d"}, "--expires-after needs --sign"},
        {{"--sign", dir / "op.key", "--expires-after", "30"}, "--expires-after takes a number and a unit"},
        {{"--sign", dir / "op.key", "--expires-after", "2w"}, "not '2w'"},
        {{"--sign", dir / "op.key", "--expires-after", "0s"}, "not '0s'"},
    };
    // No case writes the site, so every case starts with none.
    for (const Case& c : cases) {
        const ProgramResult result = Publish(dir, c.args);
        EXPECT_EQ(result.ExitCode, 2) << c.err;
        EXPECT_NE(result.Err.find(c.err), std::string::npos) << result.Err;
        // No list exists after the run, so each refusal comes before the publisher writes.
        EXPECT_FALSE(dir.Exists("site/files.lst.bz2")) << c.err;
    }
}

// Makes a password-protected key with minisign and has the publisher sign with it, taking the
// password from TORVANE_SIGN_PASSWORD.
TEST(SigningInterop, PasswordProtectedMinisignKeyWorksInThePublisher) {
    TempDir dir;
    // minisign asks for the new password twice; it reads it from its input when that is no
    // terminal.
    const ProgramResult made = RunProgram("/bin/sh", {"-c", "printf 'operator pw\\noperator pw\\n' | " +
                                                                std::string(MINISIGN_EXE) + " -G -p '" + dir / "op.pub" +
                                                                "' -s '" + dir / "op.key" + "'"});
    // The key was made from piped input, so no terminal was needed.
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    // The third argument, 1, replaces any value already set. The variable is set in this process
    // only around the one Publish call.
    ASSERT_EQ(setenv("TORVANE_SIGN_PASSWORD", "operator pw", 1), 0);
    const ProgramResult published = Publish(dir, {"--sign", dir / "op.key"});
    // Removed right after the run, so later tests in this process do not see the password.
    unsetenv("TORVANE_SIGN_PASSWORD");
    ASSERT_EQ(published.ExitCode, 0) << published.Err;
    EXPECT_EQ(MinisignVerify(dir, "op.pub").ExitCode, 0);
}

// The pair from the publisher's keygen subcommand must work with minisign in both directions, and
// keygen must not overwrite an existing pair.
TEST(SigningInterop, KeygenPairWorksWithMinisign) {
    TempDir dir;
    // keygen takes the public key path first and the secret key path second.
    const ProgramResult made = RunProgram(TORVANE_PUBLISH_EXE, {"keygen", dir / "op.pub", dir / "op.key"});
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    // The output gives a compiler define for building the key into the launcher. Only its fixed
    // start is checked here.
    EXPECT_NE(made.Out.find("-DTORVANE_LIST_PUBLIC_KEY=RW"), std::string::npos) << made.Out;
    // The released launcher takes the key without a compiler: that is where keygen points.
    EXPECT_NE(made.Out.find("\n  torvane-publish configure-launcher --host HOST --public-key " + (dir / "op.pub") +
                            " torvane.exe OUT.exe\n"),
              std::string::npos)
        << made.Out;
    // Never over an existing key.
    EXPECT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {"keygen", dir / "op.pub", dir / "op.key"}).ExitCode, 1);
    // minisign signs with it, and checks what the publisher signs with it.
    dir.Write("note.txt", "note");
    // With no -x, this writes note.txt.minisig beside the file. Our verifier checks that signature
    // on the next line.
    ASSERT_EQ(Minisign({"-S", "-s", dir / "op.key", "-m", dir / "note.txt"}).ExitCode, 0);
    EXPECT_EQ(Refusal(dir, "op.pub", "note.txt.minisig", "note.txt"), "");
    // The publisher signs with the keygen-made key, and minisign checks the result.
    ASSERT_EQ(Publish(dir, {"--sign", dir / "op.key"}).ExitCode, 0);
    EXPECT_EQ(MinisignVerify(dir, "op.pub").ExitCode, 0);
}

// torvane-update with --public-key against a site the publisher signed, served on loopback.
TEST(SigningInterop, UpdateToolChecksTheListAndSaysWhyItRefusedOne) {
    // Two keygen pairs: the site is signed with op.key, and other.pub is the key that must be
    // refused.
    TempDir dir;
    ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {"keygen", dir / "op.pub", dir / "op.key"}).ExitCode, 0);
    ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {"keygen", dir / "other.pub", dir / "other.key"}).ExitCode, 0);
    ASSERT_EQ(Publish(dir, {"--sign", dir / "op.key"}).ExitCode, 0);
    // Serves the signed site over HTTP for torvane-update runs.
    testing_support::HttpServer server;
    server.ServeFolder(dir / "site");
    // The public key in its one-line text form, so --public-key is tried both as a file path and
    // as the key itself.
    const std::string publicLine = minisign::FormatPublicKey(minisign::ReadPublicKey(dir / "op.pub"));
    struct Case {
        const char* name;
        std::string key;  // --public-key
        int exitCode;
        std::string err;
    } cases[] = {
        {"the operator's key, as a file", dir / "op.pub", 0, ""},
        {"the operator's key, as its line", publicLine, 0, ""},
        {"another key", dir / "other.pub", 1, "torvane-update: nothing was updated: the update list's signature: "},
    };
    // Each case downloads into a new, empty game folder, so whether l2.exe exists reflects that
    // run alone.
    for (const Case& c : cases) {
        TempDir game;
        const ProgramResult run =
            RunProgram(TORVANE_UPDATE_EXE, {"--url", server.BaseUrl(), "--dir", game.Path(), "--public-key", c.key});
        EXPECT_EQ(run.ExitCode, c.exitCode) << c.name << "\n" << run.Out << run.Err;
        EXPECT_NE(run.Err.find(c.err), std::string::npos) << c.name << ": " << run.Err;
        // A refused run must install nothing, and an accepted one must install the client's
        // program file.
        EXPECT_EQ(game.Exists("system/l2.exe"), c.exitCode == 0) << c.name;
    }
    // A run with the wrong key whose --dir is the test folder itself. It must name the reason,
    // that the list was signed with another key.
    const ProgramResult refused = RunProgram(TORVANE_UPDATE_EXE, {"--url", server.BaseUrl(), "--public-key",
                                                                  dir / "other.pub", "--dir", dir.Path()});
    EXPECT_NE(refused.Err.find("signed with another key"), std::string::npos) << refused.Err;
    // An empty --public-key is a usage error, exit code 2, even with a valid URL.
    EXPECT_EQ(RunProgram(TORVANE_UPDATE_EXE, {"--public-key", "", "--url", server.BaseUrl()}).ExitCode, 2);
}

}  // namespace

namespace {

// A staging folder signed for its channel: minisign shows the channel in the trusted comment,
// verify names it, torvane-update of that channel takes the list and one of another channel
// (live by default) refuses it with exit code 1 and changes nothing.
TEST(SigningInterop, AChannelTravelsInTheSignatureAndOnlyItsRunsTakeTheList) {
    // Uses a minisign-made key, so minisign can show the channel field the publisher writes.
    TempDir dir;
    ASSERT_EQ(Minisign({"-G", "-W", "-p", dir / "op.pub", "-s", dir / "op.key"}).ExitCode, 0);
    const ProgramResult published = Publish(dir, {"--sign", dir / "op.key", "--channel", "staging"});
    ASSERT_EQ(published.ExitCode, 0) << published.Err;
    // The publisher's report names the channel next to the signature file it wrote.
    EXPECT_NE(published.Out.find(", channel staging): files.lst.bz2.minisig"), std::string::npos) << published.Out;
    const ProgramResult verified = MinisignVerify(dir, "op.pub");
    // The channel is one more tab-separated field after file and rev in the trusted comment.
    EXPECT_NE(verified.Out.find("\tfile:files.lst.bz2\trev:1\tchannel:staging"), std::string::npos) << verified.Out;
    EXPECT_EQ(PublishedComment(dir).Channel, "staging");
    // The verify subcommand checks the site with the public key and names the channel it was
    // signed for.
    const ProgramResult report = RunProgram(TORVANE_PUBLISH_EXE, {"verify", "--public-key", dir / "op.pub", dir / "site"});
    EXPECT_EQ(report.ExitCode, 0) << report.Out << report.Err;
    EXPECT_NE(report.Out.find("its signature verifies with the key, for channel staging"), std::string::npos)
        << report.Out;

    // Serves the staging-signed site to the runs in the table below.
    testing_support::HttpServer server;
    server.ServeFolder(dir / "site");
    struct Case {
        const char* name;
        std::vector<std::string> channel;  // the run's arguments for it
        int exitCode;
        std::string err;
    } cases[] = {
        {"a staging run", {"--channel", "staging"}, 0, ""},
        {"a default run", {}, 1,
         "torvane-update: nothing was updated: the update list's signature: it was signed for channel:staging, this "
         "program takes channel:live only"},
        {"a live run", {"--channel", "live"}, 1, "it was signed for channel:staging, this program takes channel:live only"},
        {"another channel", {"--channel", "qa"}, 1, "this program takes channel:qa only"},
        {"no channel name", {"--channel", "a b"}, 2,
         "torvane-update: --channel: the channel \"a b\" is not a channel name: 1 to 32 letters, digits, '-' or '_'"},
    };
    // Each case gets a new game folder and the same server, key and list. Only the channel
    // arguments change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir game;
        std::vector<std::string> args = {"--url", server.BaseUrl(), "--dir", game.Path(), "--public-key", dir / "op.pub"};
        args.insert(args.end(), c.channel.begin(), c.channel.end());
        const ProgramResult run = RunProgram(TORVANE_UPDATE_EXE, args);
        EXPECT_EQ(run.ExitCode, c.exitCode) << run.Out << run.Err;
        EXPECT_NE(run.Err.find(c.err), std::string::npos) << run.Err;
        EXPECT_EQ(game.Exists("system/l2.exe"), c.exitCode == 0);
        // A refused run writes no torvane.state either, so it leaves no record of having taken a
        // revision.
        EXPECT_EQ(game.Exists("torvane.state"), c.exitCode == 0);
    }

    // The channel rides on the signature: without --sign there is nothing to carry it.
    struct Refused {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"--channel", "staging"}, "torvane-publish: --channel needs --sign: the channel is carried by the list's signature"},
        {{"--sign", dir / "op.key", "--channel", std::string(33, 'c')}, "is not a channel name"},
        {{"--sign", dir / "op.key", "--channel", "st/ge"}, "the channel \"st/ge\" is not a channel name"},
    };
    // The signature is saved before the refused runs, so the check after the loop can prove none
    // of them replaced it.
    const std::string before = dir.Read("site/files.lst.bz2.minisig");
    for (const Refused& r : refused) {
        const ProgramResult run = Publish(dir, r.args);
        EXPECT_EQ(run.ExitCode, 2) << run.Err;
        EXPECT_NE(run.Err.find(r.err), std::string::npos) << run.Err;
    }
    // None of the refused runs changed the signature.
    EXPECT_EQ(dir.Read("site/files.lst.bz2.minisig"), before);

    // Signed again for live in words, the list is the default runs' once more.
    ASSERT_EQ(Publish(dir, {"--sign", dir / "op.key", "--channel", "live"}).ExitCode, 0);
    // Naming "live" explicitly still writes the channel field.
    EXPECT_NE(MinisignVerify(dir, "op.pub").Out.find("\tchannel:live"), std::string::npos);
    TempDir game;
    // A run with no --channel accepts a list signed for live.
    EXPECT_EQ(RunProgram(TORVANE_UPDATE_EXE,
                         {"--url", server.BaseUrl(), "--dir", game.Path(), "--public-key", dir / "op.pub"})
                  .ExitCode,
              0);
}

}  // namespace
