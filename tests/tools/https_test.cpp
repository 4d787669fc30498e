// The update over https: nginx on loopback with certificates from a test CA made here; the CA
// reaches libcurl through SSL_CERT_FILE. Only a certificate of that CA for the address asked
// is taken; checking cannot be turned off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/Bz2Compress.h"
#include "tests/support/HttpServer.h"
#include "tests/support/ScopedCurrentDir.h"
#include "tests/support/TempDir.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/Nginx.h"

using testing_support::TempDir;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

void OpenSsl(const std::vector<std::string>& args) {
    const ProgramResult result = RunProgram("/usr/bin/openssl", args);
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
}

// A test CA, and certificates of it and of nobody for the server.
class TestPki {
public:
    TestPki() {
        const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.end(), ec.begin(), ec.end());
            return args;
        };
        OpenSsl(with({"req", "-x509", "-days", "2", "-subj", "/CN=Torvane Test CA", "-keyout", dir / "ca.key", "-out",
                      dir / "ca.pem", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                      "keyUsage=critical,keyCertSign"}));
        Issue("right", "IP:127.0.0.1");
        Issue("other-name", "DNS:updates.example.org");
        OpenSsl(with({"req", "-x509", "-days", "2", "-subj", "/CN=127.0.0.1", "-keyout", dir / "self.key", "-out",
                      dir / "self.pem", "-addext", "subjectAltName=IP:127.0.0.1"}));
    }

    TempDir dir;

private:
    void Issue(const std::string& name, const std::string& altName) {
        dir.Write(name + ".ext", "subjectAltName=" + altName + "\n");
        OpenSsl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
                 "/CN=" + name, "-keyout", dir / (name + ".key"), "-out", dir / (name + ".csr")});
        OpenSsl({"x509", "-req", "-days", "2", "-in", dir / (name + ".csr"), "-CA", dir / "ca.pem", "-CAkey",
                 dir / "ca.key", "-CAcreateserial", "-extfile", dir / (name + ".ext"), "-out", dir / (name + ".pem")});
    }
};

TEST(Https, OnlyTheTestCasCertificateForTheAddressIsTaken) {
    const TestPki pki;
    TempDir site;
    site.Write("client/system/l2.exe", "l2 program");
    ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {site / "client", site / "www"}).ExitCode, 0);
    ASSERT_EQ(setenv("SSL_CERT_FILE", (pki.dir / "ca.pem").c_str(), 1), 0);
    struct Case {
        const char* name;
        const char* certificate;
        int exitCode;
    } cases[] = {
        {"the test CA's certificate for 127.0.0.1", "right", 0},
        {"the test CA's certificate for another name", "other-name", 1},
        {"a self-signed certificate", "self", 1},
    };
    for (const Case& c : cases) {
        const tools_testing::Nginx server(site / "www", pki.dir / (std::string(c.certificate) + ".pem"),
                                          pki.dir / (std::string(c.certificate) + ".key"));
        ASSERT_EQ(server.BaseUrl().rfind("https://", 0), 0u);
        TempDir game;
        const ProgramResult run = RunProgram(TORVANE_UPDATE_EXE, {"--url", server.BaseUrl(), "--dir", game.Path()});
        EXPECT_EQ(run.ExitCode, c.exitCode) << c.name << "\n" << run.Out << run.Err;
        EXPECT_EQ(game.Exists("system/l2.exe"), c.exitCode == 0) << c.name;
        if (c.exitCode != 0) {
            EXPECT_NE(run.Out.find("torvane-update: Update Failed"), std::string::npos) << c.name << run.Out;
        }
    }
    unsetenv("SSL_CERT_FILE");
}

// The certificate store may be named relative to where the tool starts; --dir does not lose it.
TEST(Https, ARelativeCertificateFileStillCountsInsideTheGameFolder) {
    const TestPki pki;
    TempDir site;
    site.Write("client/system/l2.exe", "l2 program");
    ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {site / "client", site / "www"}).ExitCode, 0);
    const tools_testing::Nginx server(site / "www", pki.dir / "right.pem", pki.dir / "right.key");
    TempDir game;
    const testing_support::ScopedCurrentDir inPki(pki.dir.Path());
    ASSERT_EQ(setenv("SSL_CERT_FILE", "ca.pem", 1), 0);
    const ProgramResult run = RunProgram(TORVANE_UPDATE_EXE, {"--url", server.BaseUrl(), "--dir", game.Path()});
    unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_TRUE(game.Exists("system/l2.exe"));
}

// A redirect from the https server to plain http is never followed: not for the list, not for
// an archive.
TEST(Https, ARedirectToHttpIsRefused) {
    const TestPki pki;
    TempDir site;
    site.Write("client/system/l2.exe", "l2 program");
    // Without packs, the archive is what a run asks for.
    ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {"--no-packs", site / "client", site / "www"}).ExitCode, 0);
    testing_support::HttpServer plain;
    plain.ServeFolder(site / "www");
    struct Case {
        const char* name;
        std::string redirected;  // the path the https server sends to plain http
    } cases[] = {
        {"the list", "files.lst.bz2"},
        {"an archive", "system/l2.exe.bz2"},
    };
    ASSERT_EQ(setenv("SSL_CERT_FILE", (pki.dir / "ca.pem").c_str(), 1), 0);
    for (const Case& c : cases) {
        const tools_testing::Nginx server(site / "www", pki.dir / "right.pem", pki.dir / "right.key",
                                          "    location = /" + c.redirected + " { return 302 " + plain.BaseUrl() +
                                              c.redirected + "; }");
        TempDir game;
        const ProgramResult run = RunProgram(TORVANE_UPDATE_EXE, {"--url", server.BaseUrl(), "--dir", game.Path()});
        EXPECT_EQ(run.ExitCode, 1) << c.name << "\n" << run.Out << run.Err;
        EXPECT_FALSE(game.Exists("system/l2.exe")) << c.name;
        EXPECT_EQ(plain.Requests("/" + c.redirected), 0) << c.name;
        EXPECT_NE(run.Err.find("Refused a redirect from https to http: " + server.BaseUrl() + c.redirected),
                  std::string::npos)
            << c.name << "\n" << run.Err;
    }
    unsetenv("SSL_CERT_FILE");
}

}  // namespace
