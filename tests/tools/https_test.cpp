// The update over https: nginx on loopback with certificates from a test CA made here; the CA
// reaches libcurl through SSL_CERT_FILE. Only a certificate of that CA for the address asked
// is taken; checking cannot be turned off. nginx logs each request's connection and protocol.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "platform/HttpSession.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/HttpServer.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/ScopedCurrentDir.h"
#include "tests/support/TempDir.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/Nginx.h"

using testing_support::TempDir;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

// Runs openssl from its fixed path; a non-zero exit is a fatal failure showing openssl's error
// output.
void OpenSsl(const std::vector<std::string>& args) {
    const ProgramResult result = RunProgram("/usr/bin/openssl", args);
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
}

// A test CA, and certificates of it and of nobody for the server.
class TestPki {
public:
    TestPki() {
        const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        // Appends the key options shared by the CA and the self-signed certificate to a command.
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.end(), ec.begin(), ec.end());
            return args;
        };
        // The CA is marked CA:TRUE and keyCertSign, which the certificates it signs need in order
        // to be accepted.
        OpenSsl(with({"req", "-x509", "-days", "2", "-subj", "/CN=Torvane Test CA", "-keyout", dir / "ca.key", "-out",
                      dir / "ca.pem", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                      "keyUsage=critical,keyCertSign"}));
        Issue("right", "IP:127.0.0.1");
        Issue("other-name", "DNS:updates.example.org");
        // Has the right address but no CA behind it, so only the trust check can turn it down.
        OpenSsl(with({"req", "-x509", "-days", "2", "-subj", "/CN=127.0.0.1", "-keyout", dir / "self.key", "-out",
                      dir / "self.pem", "-addext", "subjectAltName=IP:127.0.0.1"}));
    }

    // Public so tests can name files in it, such as dir / "ca.pem".
    TempDir dir;

private:
    // Writes a subjectAltName extension file, makes a key and a signing request, then signs the
    // request with the CA; -CAcreateserial also leaves a serial file in the folder.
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
    // One publish serves every case below.
    ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {site / "client", site / "www"}).ExitCode, 0);
    // Set before the first server starts, so the update runs of every case trust only this CA.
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
    // Each case starts a new nginx with its own certificate and uses a fresh game folder.
    for (const Case& c : cases) {
        const tools_testing::Nginx server(site / "www", pki.dir / (std::string(c.certificate) + ".pem"),
                                          pki.dir / (std::string(c.certificate) + ".key"));
        // Giving a certificate and key makes the server answer on https.
        ASSERT_EQ(server.BaseUrl().rfind("https://", 0), 0u);
        TempDir game;
        const ProgramResult run = RunProgram(TORVANE_UPDATE_EXE, {"--url", server.BaseUrl(), "--dir", game.Path()});
        EXPECT_EQ(run.ExitCode, c.exitCode) << c.name << "\n" << run.Out << run.Err;
        // The file exists exactly when the certificate was accepted.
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
    // Switches the working directory to the PKI folder for this scope, so the relative "ca.pem"
    // points at the CA file from here, but not from inside the game folder.
    const testing_support::ScopedCurrentDir inPki(pki.dir.Path());
    ASSERT_EQ(setenv("SSL_CERT_FILE", "ca.pem", 1), 0);
    const ProgramResult run = RunProgram(TORVANE_UPDATE_EXE, {"--url", server.BaseUrl(), "--dir", game.Path()});
    // Unset right after the run, before any expectation can end the test.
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
    // A plain http server with the same files that counts requests, so a followed redirect would
    // show up there.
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
        // An exact-match location answers 302 for this one path, pointing at the same path on the
        // plain server; every other path is served normally.
        const tools_testing::Nginx server(site / "www", pki.dir / "right.pem", pki.dir / "right.key",
                                          "    location = /" + c.redirected + " { return 302 " + plain.BaseUrl() +
                                              c.redirected + "; }");
        TempDir game;
        const ProgramResult run = RunProgram(TORVANE_UPDATE_EXE, {"--url", server.BaseUrl(), "--dir", game.Path()});
        EXPECT_EQ(run.ExitCode, 1) << c.name << "\n" << run.Out << run.Err;
        EXPECT_FALSE(game.Exists("system/l2.exe")) << c.name;
        // No request reached the plain server: the redirect was refused, not followed.
        EXPECT_EQ(plain.Requests("/" + c.redirected), 0) << c.name;
        EXPECT_NE(run.Err.find("Refused a redirect from https to http: " + server.BaseUrl() + c.redirected),
                  std::string::npos)
            << c.name << "\n" << run.Err;
    }
    unsetenv("SSL_CERT_FILE");
}

// "peak: N requests in flight, M connections, ..." of the run's log, as numbers; -1 when the
// log has no such line.
struct LoggedPeak {
    int inFlight = -1;
    int connections = -1;
};
// Reads the first matching line only; "requests?" and "connections?" also take the singular forms,
// and the groups hold digits only, which stoi converts.
LoggedPeak PeakOf(const std::string& log) {
    LoggedPeak peak;
    std::smatch match;
    if (std::regex_search(log, match, std::regex("peak: (\\d+) requests? in flight, (\\d+) connections?"))) {
        peak.inFlight = std::stoi(match[1]);
        peak.connections = std::stoi(match[2]);
    }
    return peak;
}

// Over https to a server that speaks HTTP/2 a run's requests share one connection; plain http,
// and https without HTTP/2, keep to HTTP/1.1 and a connection per request under way.
TEST(Https, AServerOfHttp2CarriesTheRunsRequestsOverOneConnection) {
    // 24 files, more than the 4 connections allowed, so requests have to share connections or wait
    // for one.
    const TestPki pki;
    TempDir site;
    for (int i = 0; i < 24; ++i)
        site.Write("client/system/file" + std::to_string(i) + ".dat", "contents of file " + std::to_string(i));
    // With --no-packs each file is its own archive request, which the count below picks out by the
    // /system/file prefix.
    ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {"--no-packs", site / "client", site / "www"}).ExitCode, 0);
    ASSERT_EQ(setenv("SSL_CERT_FILE", (pki.dir / "ca.pem").c_str(), 1), 0);
    using Protocols = tools_testing::Nginx::Protocols;
    struct Case {
        const char* name;
        bool https;
        Protocols offered;
        const char* protocol;  // every request's, as nginx logs it
        bool oneConnection;    // else at most --connections
    } cases[] = {
        {"https with HTTP/2", true, Protocols::Http2, "HTTP/2.0", true},
        {"https without HTTP/2", true, Protocols::Http1, "HTTP/1.1", false},
        {"plain http", false, Protocols::Http1, "HTTP/1.1", false},
    };
    const int connections = 4;
    for (const Case& c : cases) {
        const std::unique_ptr<tools_testing::Nginx> server =
            c.https ? std::make_unique<tools_testing::Nginx>(site / "www", pki.dir / "right.pem", pki.dir / "right.key",
                                                             "", c.offered)
                    : std::make_unique<tools_testing::Nginx>(site / "www");
        TempDir game;
        const ProgramResult run = RunProgram(
            TORVANE_UPDATE_EXE,
            {"--url", server->BaseUrl(), "--dir", game.Path(), "--connections", std::to_string(connections)});
        ASSERT_EQ(run.ExitCode, 0) << c.name << "\n" << run.Out << run.Err;
        EXPECT_EQ(game.Read("system/file23.dat"), "contents of file 23") << c.name;

        // Each access log line starts with the connection, the protocol and the path, separated by
        // whitespace.
        const std::vector<std::string> requests = server->AccessLog();
        std::set<std::string> seen;
        size_t archives = 0;
        for (const std::string& line : requests) {
            std::istringstream fields(line);
            std::string connection, protocol, path;
            fields >> connection >> protocol >> path;
            EXPECT_EQ(protocol, c.protocol) << c.name << ": " << line;
            seen.insert(connection);
            // Adds 1 when the path begins with /system/file; the list's request is left out of
            // this count but its connection is in seen.
            archives += path.find("/system/file") == 0;
        }
        // Exactly 24 archive requests: each file was fetched once.
        EXPECT_EQ(archives, 24u) << c.name;
        if (c.oneConnection)
            EXPECT_EQ(seen.size(), 1u) << c.name;
        else
            EXPECT_LE(seen.size(), static_cast<size_t>(connections)) << c.name;
        // The run counted the connections the server saw.
        const LoggedPeak peak = PeakOf(game.Read("torvane.log"));
        // The peak the run logged equals the number of distinct connections nginx saw.
        EXPECT_EQ(peak.connections, static_cast<int>(seen.size())) << c.name << "\n" << game.Read("torvane.log");
        EXPECT_GE(peak.inFlight, 1) << c.name;
        EXPECT_LE(peak.inFlight, connections) << c.name;
    }
    unsetenv("SSL_CERT_FILE");
}

class KeptBody : public platform::HttpSink {
public:
    explicit KeptBody(bool slow = false, bool fails = false) : slow_(slow), fails_(fails) {}
    // A failing sink throws from inside the transfer; the slow one sleeps count / 4 µs, i.e. 4
    // bytes per µs, so a 16384-byte chunk waits 4096 µs.
    void Write(const void* data, size_t count) override {
        if (fails_)
            throw std::runtime_error("the disk is full");
        // A sink far slower than loopback (4 MB/s): its transfer waits for it, the others go on.
        if (slow_)
            std::this_thread::sleep_for(std::chrono::microseconds(count / 4));
        // Chunks arrive in order, so appending rebuilds the body.
        body.append(static_cast<const char*>(data), count);
    }
    std::string body;

private:
    const bool slow_, fails_;
};

// The session's requests side by side over one HTTP/2 connection each keep their own answer:
// its status, its range, its body, a sink that lags or fails.
TEST(Https, RequestsSideBySideOverHttp2KeepTheirOwnAnswers) {
    const TestPki pki;
    TempDir site;
    // 3 << 20 = 3145728 bytes, which the slow sink takes about 3145728 / 4 ≈ 786000 µs, close to
    // 0.8 s, to take in, while the other requests go on.
    const std::string big = testing_support::NoiseBytes(3 << 20, 7);
    site.Write("www/big.dat", big);
    for (int i = 0; i < 8; ++i)
        site.Write("www/small" + std::to_string(i) + ".dat", "small file " + std::to_string(i));
    const tools_testing::Nginx server(site / "www", pki.dir / "right.pem", pki.dir / "right.key", "",
                                      tools_testing::Nginx::Protocols::Http2);
    ASSERT_EQ(setenv("SSL_CERT_FILE", (pki.dir / "ca.pem").c_str(), 1), 0);
    struct Case {
        std::string path;
        int64_t rangeStart;
        bool slowSink;
        platform::HttpOutcome outcome;
        int status;
        std::string body;
    };
    // The whole file through the slow sink, a range from byte 1000 to the end answered with 206
    // and the tail, and a missing file answered 404 with the Refused outcome and an empty body,
    // followed by eight small files.
    std::vector<Case> cases = {
        {"big.dat", -1, true, platform::HttpOutcome::Complete, 200, big},
        {"big.dat", 1000, false, platform::HttpOutcome::Complete, 206, big.substr(1000)},
        {"missing.dat", -1, false, platform::HttpOutcome::Refused, 404, ""},
    };
    for (int i = 0; i < 8; ++i)
        cases.push_back({"small" + std::to_string(i) + ".dat", -1, false, platform::HttpOutcome::Complete, 200,
                         "small file " + std::to_string(i)});
    // One session shared by every thread, so that all their requests can go over one connection.
    platform::HttpSession session;
    std::vector<platform::HttpResult> results(cases.size());
    // Filled completely before any thread starts, so the vector never reallocates while a thread
    // writes into sinks[i].
    std::vector<KeptBody> sinks;
    for (const Case& c : cases)
        sinks.emplace_back(c.slowSink);
    std::string failedSink;
    {
        // The threads are joined at the end of this block, before any result is read.
        std::vector<std::thread> threads;
        for (size_t i = 0; i < cases.size(); ++i)
            threads.emplace_back([&, i] {
                platform::HttpRequest request;
                request.Url = server.BaseUrl() + cases[i].path;
                request.RangeStart = cases[i].rangeStart;
                if (request.RangeStart >= 0)
                    request.RangeEnd = static_cast<int64_t>(big.size()) - 1;
                results[i] = session.Get(request, sinks[i]);
            });
        // One more request whose sink throws; its answer is not in results, only the exception
        // that must come back out of Get in this thread.
        threads.emplace_back([&] {
            KeptBody failing(false, true);
            try {
                session.Get(server.BaseUrl() + "small0.dat", failing);
            } catch (const std::runtime_error& error) {
                failedSink = error.what();
            }
        });
        for (std::thread& thread : threads)
            thread.join();
    }
    unsetenv("SSL_CERT_FILE");
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].path + " from " + std::to_string(cases[i].rangeStart));
        EXPECT_EQ(results[i].Outcome, cases[i].outcome) << results[i].Error;
        EXPECT_EQ(results[i].Status, cases[i].status);
        // Compared with == inside EXPECT_TRUE so a mismatch prints the size rather than megabytes
        // of body.
        EXPECT_TRUE(sinks[i].body == cases[i].body) << sinks[i].body.size() << " bytes";
    }
    EXPECT_EQ(failedSink, "the disk is full");
    std::set<std::string> connections;
    for (const std::string& line : server.AccessLog()) {
        std::istringstream fields(line);
        std::string connection, protocol;
        fields >> connection >> protocol;
        EXPECT_EQ(protocol, "HTTP/2.0") << line;
        connections.insert(connection);
    }
    // Every request, the failing one included, went over one HTTP/2 connection, and the session's
    // own peak count agrees.
    EXPECT_EQ(connections.size(), 1u);
    EXPECT_EQ(session.Peaks().Connections, 1);
}

}  // namespace
