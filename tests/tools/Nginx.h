#pragma once
// Debian's nginx serving a folder on 127.0.0.1, on a free port, with a configuration of its
// own; started by the constructor, stopped by the destructor.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/tools/ChildProcess.h"

namespace tools_testing {

class Nginx {
public:
    // What a TLS server offers: HTTP/1.1 only, or HTTP/2 beside it.
    enum class Protocols { Http1, Http2 };

    // std::runtime_error with nginx's error log when it does not come up.
    explicit Nginx(const std::string& root);
    // The same with serverLines in its server block as they are ("max_ranges 1;").
    Nginx(const std::string& root, const std::string& serverLines);
    // The same over TLS with a certificate and its key (PEM files): BaseUrl is "https://...".
    // serverLines go into the server block as they are ("location ... { ... }").
    Nginx(const std::string& root, const std::string& certificate, const std::string& key,
          const std::string& serverLines = "", Protocols protocols = Protocols::Http1);
    ~Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    // "http://127.0.0.1:PORT/".
    std::string BaseUrl() const;
    int Port() const { return port_; }
    // A line per request answered so far: "<connection number> <protocol> <path>"
    // ("3 HTTP/2.0 /files.lst.bz2"); nginx writes it once the answer went out.
    std::vector<std::string> AccessLog() const;

private:
    bool Start(const std::string& root);
    void StartOrThrow(const std::string& root);

    testing_support::TempDir prefix_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    std::string tls_;  // the listen and certificate lines when serving over TLS
    std::string serverLines_;
};

}  // namespace tools_testing
