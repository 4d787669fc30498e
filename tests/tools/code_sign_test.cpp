// configure-launcher signs the launcher it writes (Authenticode, by osslsigncode), and verify
// says whose signature the launcher a site serves carries. The certificates are made here with
// openssl; the signatures are checked by osslsigncode itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/FakeLauncher.h"
#include "tests/tools/PeImage.h"
#include "tools/publish/launcher/CodeSign.h"

using testing_support::TempDir;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

const char* const Subject = "/O=Torvane Tests/CN=Torvane Test Signer";
// Written into the password file only; the tests check that it never shows in configure-launcher's
// output.
const char* const Password = "a password never shown";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CodeSignTest : public ::testing::Test {
protected:
    // An empty OSSLSIGNCODE_EXE means the build found no osslsigncode, so every fixture test skips
    // instead of failing.
    void SetUp() override {
        if (std::string(OSSLSIGNCODE_EXE).empty())
            GTEST_SKIP() << "osslsigncode is not installed (Debian package osslsigncode): the signing tests need the real tool";
        // in.exe is a PE image whose data section holds a fake launcher with one configuration
        // block for built.example.invalid, and Configure gives it another host.
        work.Write("in.exe", tools_testing::PeImageHolding(
                                 tools_testing::FakeLauncher({tools_testing::ConfigBlock("built.example.invalid")})));
        // A self-signed certificate with an unencrypted key (-nodes), valid two days; Check also
        // trusts cert.pem as its only CA.
        const ProgramResult made = RunProgram(OPENSSL_EXE, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                                            "-subj", Subject, "-keyout", work / "key.pem", "-out",
                                                            work / "cert.pem"});
        ASSERT_EQ(made.ExitCode, 0) << made.Err;
        work.Write("password.txt", std::string(Password) + "\n");
        // signer.p12 bundles that certificate and key under the password read through openssl's
        // file: source, so the password is never an argument.
        const ProgramResult exported = RunProgram(OPENSSL_EXE, {"pkcs12", "-export", "-in", work / "cert.pem", "-inkey",
                                                                work / "key.pem", "-out", work / "signer.p12",
                                                                "-passout", "file:" + (work / "password.txt")});
        ASSERT_EQ(exported.ExitCode, 0) << exported.Err;
    }

    // Runs configure-launcher --host HOST, then the signing options, then work/in and
    // work/out.exe; every call writes the same out.exe, so each one replaces the last.
    ProgramResult Configure(std::vector<std::string> signing, const std::string& in = "in.exe",
                            const std::string& host = "127.0.0.1:8080") {
        std::vector<std::string> args = {"configure-launcher", "--host", host};
        args.insert(args.end(), signing.begin(), signing.end());
        args.push_back(work / in);
        args.push_back(work / "out.exe");
        return RunProgram(TORVANE_PUBLISH_EXE, args);
    }

    // osslsigncode's own verdict, trusting the test's certificate.
    ProgramResult Check(const std::string& program) {
        return RunProgram(OSSLSIGNCODE_EXE, {"verify", "-CAfile", work / "cert.pem", "-in", work / program});
    }

    TempDir work;
};

// Both ways of naming the signer, a PEM pair or PKCS#12 with a password file, must print the same
// host and signer, give a signature osslsigncode accepts, and leave no .part file behind.
TEST_F(CodeSignTest, TheWrittenLauncherCarriesASignatureOsslsigncodeVerifies) {
    struct Case {
        const char* what;
        std::vector<std::string> signing;
    };
    const std::vector<Case> cases = {
        {"PEM", {"--code-sign-cert", work / "cert.pem", "--code-sign-key", work / "key.pem"}},
        {"PKCS#12", {"--code-sign-pkcs12", work / "signer.p12", "--code-sign-password-file", work / "password.txt"}},
    };
    for (const Case& c : cases) {
        const ProgramResult configured = Configure(c.signing);
        ASSERT_EQ(configured.ExitCode, 0) << c.what << configured.Err;
        EXPECT_TRUE(Has(configured.Out, "updates from http://127.0.0.1:8080/updater/c4/rus/")) << configured.Out;
        EXPECT_TRUE(Has(configured.Out, "launcher signed by CN=Torvane Test Signer, O=Torvane Tests")) << configured.Out;
        // Out and Err are searched together, so the password leaks through neither.
        EXPECT_FALSE(Has(configured.Out + configured.Err, Password)) << c.what;
        const ProgramResult checked = Check("out.exe");
        EXPECT_EQ(checked.ExitCode, 0) << c.what << checked.Out << checked.Err;
        EXPECT_TRUE(Has(checked.Out, "Signature verification: ok")) << checked.Out;
        EXPECT_TRUE(Has(checked.Out, "Subject: /O=Torvane Tests/CN=Torvane Test Signer")) << checked.Out;
        EXPECT_TRUE(Has(work.Read("out.exe"), "127.0.0.1:8080")) << c.what;
        EXPECT_TRUE(publish::CarriesCodeSignature(work.Read("out.exe"))) << c.what;
        EXPECT_FALSE(work.Exists("out.exe.part") || work.Exists("out.exe.signed.part")) << c.what;
    }
    // The unsigned input is the control: CarriesCodeSignature must tell the two apart.
    EXPECT_FALSE(publish::CarriesCodeSignature(work.Read("in.exe")));
}

// Signs once with PEM and keeps that as signed.exe, then configures it three ways: re-signed with
// PKCS#12, unsigned with the same host, and unsigned with another host.
TEST_F(CodeSignTest, ConfiguringASignedLauncherAgainSignsItAgainOrWarnsThatTheSignatureBroke) {
    ASSERT_EQ(Configure({"--code-sign-cert", work / "cert.pem", "--code-sign-key", work / "key.pem"}).ExitCode, 0);
    work.Write("signed.exe", work.Read("out.exe"));

    const ProgramResult resigned = Configure({"--code-sign-pkcs12", work / "signer.p12", "--code-sign-password-file",
                                              work / "password.txt"}, "signed.exe");
    ASSERT_EQ(resigned.ExitCode, 0) << resigned.Err;
    EXPECT_EQ(Check("out.exe").ExitCode, 0);

    // The same configuration again leaves every byte, and so the signature, as it was.
    ASSERT_EQ(Configure({}, "signed.exe").ExitCode, 0);
    EXPECT_EQ(Check("out.exe").ExitCode, 0);
    // Another host changes the configuration bytes, so the old signature no longer matches; the
    // command still succeeds and warns on stderr, and osslsigncode reports MISMATCH.
    const ProgramResult unsigned_ = Configure({}, "signed.exe", "127.0.0.2:8080");
    ASSERT_EQ(unsigned_.ExitCode, 0) << unsigned_.Err;
    EXPECT_TRUE(Has(unsigned_.Err, "was code-signed; configuring broke that signature")) << unsigned_.Err;
    const ProgramResult broken = Check("out.exe");
    EXPECT_NE(broken.ExitCode, 0);
    EXPECT_TRUE(Has(broken.Out, "MISMATCH")) << broken.Out;
}

// An out.exe from before plus a wrong password: signing must fail with exit code 1 and
// osslsigncode's words, while out.exe keeps its old bytes and no .part file is left.
TEST_F(CodeSignTest, AFailedSigningFailsTheCommandWithOsslsigncodesMessageAndLeavesOutAsItWas) {
    work.Write("out.exe", "the launcher shipped before");
    work.Write("wrong.txt", "not the password\n");
    const ProgramResult result = Configure({"--code-sign-pkcs12", work / "signer.p12", "--code-sign-password-file",
                                            work / "wrong.txt"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_TRUE(Has(result.Err, "osslsigncode could not sign " + (work / "out.exe"))) << result.Err;
    EXPECT_TRUE(Has(result.Err, "PKCS#12")) << result.Err;  // osslsigncode's own words
    EXPECT_EQ(work.Read("out.exe"), "the launcher shipped before");
    EXPECT_FALSE(work.Exists("out.exe.part") || work.Exists("out.exe.signed.part"));
}

// Each half-given or clashing option set is a usage error, exit code 2, refused before anything is
// written, so out.exe never appears.
TEST_F(CodeSignTest, IncompleteOrContradictorySigningOptionsAreUsageErrors) {
    struct Case {
        std::vector<std::string> signing;
        const char* error;
    };
    // The last case passes a password on the command line, which is refused as a usage error like
    // the others.
    const std::vector<Case> cases = {
        {{"--code-sign-cert", work / "cert.pem"}, "--code-sign-cert and --code-sign-key go together"},
        {{"--code-sign-key", work / "key.pem"}, "--code-sign-cert and --code-sign-key go together"},
        {{"--code-sign-pkcs12", work / "signer.p12", "--code-sign-cert", work / "cert.pem"}, "excludes --code-sign-cert"},
        {{"--code-sign-password-file", work / "password.txt"}, "--code-sign-password-file needs"},
        {{"--code-sign-pkcs12", work / "missing.p12"}, "missing.p12 is not a file"},
        {{"--code-sign-password", "secret"}, "--code-sign-password"},
    };
    for (const Case& c : cases) {
        const ProgramResult result = Configure(c.signing);
        EXPECT_EQ(result.ExitCode, 2) << c.error;
        EXPECT_TRUE(Has(result.Err, c.error)) << result.Err;
        EXPECT_FALSE(work.Exists("out.exe")) << c.error;
    }
}

// Publishes the configured launcher into a site beside a one-file client, then runs verify on that
// site: a signed launcher is named with its untrusted self-signed chain, an unsigned one as not
// code-signed.
TEST_F(CodeSignTest, VerifySaysWhoSignedTheSitesLauncher) {
    work.Write("client/system/l2.ini", "[Engine]\n");
    struct Case {
        std::vector<std::string> signing;
        const char* line;
    };
    const std::vector<Case> cases = {
        {{"--code-sign-cert", work / "cert.pem", "--code-sign-key", work / "key.pem"},
         "verify: launcher signed by CN=Torvane Test Signer, O=Torvane Tests (its bytes match the signature; its "
         "certificate chain is not trusted here: self-signed certificate)"},
        {{}, "verify: launcher not code-signed"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Configure(c.signing).ExitCode, 0);
        const ProgramResult published = RunProgram(TORVANE_PUBLISH_EXE, {"--launcher", work / "out.exe", work / "client",
                                                                         work / "site"});
        ASSERT_EQ(published.ExitCode, 0) << published.Err;
        const ProgramResult verified = RunProgram(TORVANE_PUBLISH_EXE, {"verify", work / "site"});
        EXPECT_EQ(verified.ExitCode, 0) << verified.Out;
        // The trailing newline makes the whole verify line match, not just its start.
        EXPECT_TRUE(Has(verified.Out, std::string(c.line) + "\n")) << verified.Out;
    }
}

// How osslsigncode's report reads to an operator, whatever the certificates of this machine.
TEST(CodeSignReportTest, OsslsigncodesVerdictsInOneLine) {
    // A shared head of osslsigncode output with equal digests and one signer, whose subject
    // /C=DE/O=My Server/CN=My Launcher is expected back reversed as CN=My Launcher, O=My Server,
    // C=DE.
    const std::string ok = "Signature Index: 0  (Primary Signature)\n"
                           "Current message digest    : 9B98 \nCalculated message digest : 9B98 \n"
                           "Signer's certificate:\n\t------------------\n\tSigner #0:\n"
                           "\t\tSubject: /C=DE/O=My Server/CN=My Launcher\n\t\tIssuer : /CN=Some CA\n";
    // Each case pairs output and exit code with the one line an operator sees: no signature, a
    // trusted chain, matching bytes under an untrusted chain with osslsigncode's own error, and a
    // digest mismatch.
    const struct Case {
        std::string output;
        int exitCode;
        std::string line;
    } cases[] = {
        {"No signature found\nFailed\n", 1, "launcher not code-signed"},
        {ok + "Signature verification: ok\nSucceeded\n", 0,
         "launcher signed by CN=My Launcher, O=My Server, C=DE (its certificate chain is trusted here)"},
        {ok + "\tError: unable to get local issuer certificate\nSignature verification: failed\n", 1,
         "launcher signed by CN=My Launcher, O=My Server, C=DE (its bytes match the signature; its certificate chain "
         "is not trusted here: unable to get local issuer certificate)"},
        {"Current message digest    : 9B98 \nCalculated message digest : E286     MISMATCH!!!\nFailed\n", 1,
         "launcher's code signature does not match its bytes: Windows treats it as damaged; sign it again "
         "(configure-launcher --code-sign-cert/--code-sign-pkcs12)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(publish::DescribeVerifyOutput(c.output, c.exitCode), c.line);
}

// The password file reaches osslsigncode by name through -readpass, so the secret itself is never
// an argument.
TEST(CodeSignReportTest, ThePasswordTravelsInItsFileOnly) {
    publish::CodeSignOptions options;
    options.Pkcs12 = "signer.p12";
    options.PasswordFile = "password.txt";
    const std::vector<std::string> expected = {"sign", "-h", "sha256", "-pkcs12", "signer.p12", "-readpass",
                                               "password.txt", "-in", "in.exe", "-out", "out.exe"};
    EXPECT_EQ(publish::SignArguments(options, "in.exe", "out.exe"), expected);
}

}  // namespace
