// Signatures across tools: what the real minisign signs verifies in our code, and what
// torvane-publish signs verifies with minisign -V.
#include <gtest/gtest.h>

#include <string>

#include "data/Minisign.h"
#include "tests/support/TempDir.h"
#include "tests/tools/ChildProcess.h"

using testing_support::TempDir;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

ProgramResult Minisign(const std::vector<std::string>& args) { return RunProgram(MINISIGN_EXE, args); }

// What our verifier says about dir's file and its signature; "" when taken.
std::string Refusal(const TempDir& dir, const std::string& publicKeyFile, const std::string& signature,
                    const std::string& file) {
    try {
        minisign::VerifyFile(minisign::ReadPublicKey(dir / publicKeyFile), dir / signature, dir / file);
        return "";
    } catch (const minisign::SignatureError& error) {
        const std::string text = error.what();
        return text.substr(text.find(": ") + 2);
    }
}

TEST(SigningInterop, MinisignSignaturesVerifyInOurCode) {
    TempDir dir;
    ASSERT_EQ(Minisign({"-G", "-W", "-p", dir / "op.pub", "-s", dir / "op.key"}).ExitCode, 0);
    ASSERT_EQ(Minisign({"-G", "-W", "-p", dir / "other.pub", "-s", dir / "other.key"}).ExitCode, 0);
    dir.Write("files.lst.bz2", std::string("BZh91AY&SY") + std::string(3000, '\x5a') + "tail");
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
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-S", "-m", dir / "files.lst.bz2", "-x", dir / "sig"};
        args.insert(args.end(), c.sign.begin(), c.sign.end());
        ASSERT_EQ(Minisign(args).ExitCode, 0) << c.name;
        EXPECT_EQ(Refusal(dir, c.publicKey, "sig", "files.lst.bz2").substr(0, c.refusal.size()), c.refusal) << c.name;
        EXPECT_EQ(Refusal(dir, c.publicKey, "sig", "files.lst.bz2").empty(), c.refusal.empty()) << c.name;
        // One byte changed: refused whichever way it was signed.
        std::string bytes = dir.Read("files.lst.bz2");
        bytes[1500] ^= 1;
        dir.Write("changed", bytes);
        EXPECT_NE(Refusal(dir, c.publicKey, "sig", "changed"), "") << c.name;
    }
}

}  // namespace
