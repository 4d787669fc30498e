#include "tests/tools/Nginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tools_testing {

namespace {

const char* const NginxProgram = "/usr/sbin/nginx";

// A socket, closed on every path.
class Socket {
public:
    // Throws when no descriptor is had, so every constructed Socket holds one for the destructor
    // to close.
    Socket() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        if (fd_ < 0)
            throw std::runtime_error("cannot make a socket");
    }
    ~Socket() { close(fd_); }
    // Copying is deleted so no two objects ever close the same descriptor.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port the system just handed out; nginx takes it a moment later (and Start retries when
// another program was quicker).
int FreePort() {
    Socket probe;
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // Binding to port 0 makes the system choose a port, and getsockname reads back which one; the
    // probe socket closes on return, which frees the port for nginx.
    if (bind(probe.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe.Fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot find a free loopback port");
    return ntohs(address.sin_port);
}

// Each probe has its own socket, closed on return; true only when something accepts a connection
// on the port.
bool Answers(int port) {
    Socket client;
    const sockaddr_in address = Loopback(port);
    return connect(client.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

Nginx::Nginx(const std::string& root) { StartOrThrow(root); }

Nginx::Nginx(const std::string& root, const std::string& serverLines) : serverLines_(serverLines) { StartOrThrow(root); }

Nginx::Nginx(const std::string& root, const std::string& certificate, const std::string& key,
             const std::string& serverLines, Protocols protocols)
    : tls_(std::string(protocols == Protocols::Http2 ? " ssl http2" : " ssl") + ";\n    ssl_certificate " +
           certificate + ";\n    ssl_certificate_key " + key),
      serverLines_(serverLines) {
    StartOrThrow(root);
}

void Nginx::StartOrThrow(const std::string& root) {
    // Returns at the first Start that sees nginx answering; five failures in a row fall through to
    // the throw.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (Start(root))
            return;
    std::string log;
    // A failure reading the log is swallowed, so the start failure is still what is thrown, then
    // with empty log text.
    try {
        log = prefix_.Read("error.log");
    } catch (const std::exception&) {
    }
    throw std::runtime_error("nginx did not start serving " + root + ": " + log);
}

bool Nginx::Start(const std::string& root) {
    // A new port on every attempt, so a port taken by another program costs only that attempt.
    port_ = FreePort();
    const std::string prefix = prefix_.Path();
    // One process in the foreground: the test owns it and ends it with its own signal.
    prefix_.Write("nginx.conf",
                  "daemon off;\n"
                  "master_process off;\n"
                  "worker_processes 1;\n"
                  "pid " + prefix + "nginx.pid;\n"
                  "error_log " + prefix + "error.log;\n"
                  "events { worker_connections 256; }\n"
                  "http {\n"
                  "  log_format requests '$connection $server_protocol $request_uri';\n"
                  "  access_log " + prefix + "access.log requests;\n"
                  "  default_type application/octet-stream;\n"
                  "  sendfile on;\n"
                  "  client_body_temp_path " + prefix + "body;\n"
                  "  proxy_temp_path " + prefix + "proxy;\n"
                  "  fastcgi_temp_path " + prefix + "fastcgi;\n"
                  "  uwsgi_temp_path " + prefix + "uwsgi;\n"
                  "  scgi_temp_path " + prefix + "scgi;\n"
                  "  server {\n"
                  "    listen 127.0.0.1:" + std::to_string(port_) + tls_ + ";\n"
                  "    root " + root + ";\n" + serverLines_ + "\n"
                  "  }\n"
                  "}\n");
    // -e sends even nginx's earliest error messages to error.log in the prefix, where StartOrThrow
    // looks for them.
    process_ = std::make_unique<ChildProcess>(
        NginxProgram, std::vector<std::string>{"-p", prefix, "-e", prefix + "error.log", "-c", prefix + "nginx.conf"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before Answers: once nginx has ended, a connection accepted by something else on
        // the port is not taken for success, and Start reports failure so that a retry follows.
        if (process_->Exited()) {
            process_.reset();
            return false;
        }
        if (Answers(port_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Ten seconds without an answer: the child is dropped, which ends it, and this attempt counts
    // as failed.
    process_.reset();
    return false;
}

Nginx::~Nginx() {
    // ChildProcess ends it; nginx needs no graceful stop for a test folder.
    process_.reset();
}

std::vector<std::string> Nginx::AccessLog() const {
    std::vector<std::string> lines;
    // Before any request is logged there is no access.log, and the list is empty rather than an
    // error.
    if (!prefix_.Exists("access.log"))
        return lines;
    std::istringstream log(prefix_.Read("access.log"));
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    return lines;
}

std::string Nginx::BaseUrl() const {
    return (tls_.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port_) + "/";
}

}  // namespace tools_testing
