#pragma once
// Debian's nginx serving a folder on 127.0.0.1, on a free port, with a configuration of its
// own; started by the constructor, stopped by the destructor.
#include <memory>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/tools/ChildProcess.h"

namespace tools_testing {

class Nginx {
public:
    // std::runtime_error with nginx's error log when it does not come up.
    explicit Nginx(const std::string& root);
    // The same over TLS with a certificate and its key (PEM files): BaseUrl is "https://...".
    // serverLines go into the server block as they are ("location ... { ... }").
    Nginx(const std::string& root, const std::string& certificate, const std::string& key,
          const std::string& serverLines = "");
    ~Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    // "http://127.0.0.1:PORT/".
    std::string BaseUrl() const;
    int Port() const { return port_; }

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
