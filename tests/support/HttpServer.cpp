#include "tests/support/HttpServer.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

bool ReadWhole(const std::string& path, std::string& contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream out;
    out << in.rdbuf();
    contents = out.str();
    return true;
}

std::string ErrorPage(int status) {
    return "<html><body><h1>" + std::to_string(status) + "</h1></body></html>";
}

}  // namespace

std::string HttpServer::SlowBody() {
    std::string body;
    while (body.size() < SlowLength)
        body += "slow";
    body.resize(SlowLength);
    return body;
}

HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()) {
    httplib::Server& s = *server_;
    // Idle connections must not hold up the destructor.
    s.set_keep_alive_timeout(1);
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++requests_[req.path];
        lastAgent_ = req.get_header_value("User-Agent");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/_test/404", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(ErrorPage(404), "text/html");
    });
    s.Get("/_test/500", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(ErrorPage(500), "text/html");
    });
    s.Get("/_test/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "application/octet-stream"); });
    s.Get("/_test/agent", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("User-Agent"), "text/plain");
    });
    s.Get("/_test/cut-short", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(CutShortLength, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0)
                                         return false;  // closes the connection
                                     const std::string part(CutShortSent, 'x');
                                     sink.write(part.data(), part.size());
                                     return true;
                                 });
    });
    s.Get("/_test/drop", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            if (offset > 0)
                return false;  // no final chunk: the connection just ends
            const std::string part(CutShortSent, 'y');
            sink.write(part.data(), part.size());
            return true;
        });
    });
    s.Get("/_test/slow", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(SlowLength, "application/octet-stream",
                                 [](size_t offset, size_t length, httplib::DataSink& sink) {
                                     static const std::string body = SlowBody();
                                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                     const size_t piece = std::min<size_t>(length, 1024);
                                     sink.write(body.data() + offset, piece);
                                     return true;
                                 });
    });
    s.Get(R"(/_test/redirect/(.*))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect("/" + req.matches[1].str());
    });
    s.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        Fixed answer;
        if (Lookup(req.path, answer)) {
            res.status = answer.status;
            res.set_content(answer.body, answer.status >= 400 ? "text/html" : "application/octet-stream");
        } else {
            res.status = 404;
            res.set_content(ErrorPage(404), "text/html");
        }
    });

    port_ = s.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("The test HTTP server cannot listen on 127.0.0.1");
    thread_ = std::thread([&s] { s.listen_after_bind(); });
    // stop() does nothing until the accept loop runs, so wait for it.
    while (!s.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer() {
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

std::string HttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void HttpServer::ServeFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_ = folder;
    if (!folder_.empty() && folder_.back() != '/' && folder_.back() != '\\')
        folder_ += '/';
}

void HttpServer::Serve(const std::string& path, const std::string& body, int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    fixed_[path] = Fixed{body, status};
}

bool HttpServer::Lookup(const std::string& path, Fixed& answer) const {
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = fixed_.find(path);
        if (it != fixed_.end()) {
            answer = it->second;
            return true;
        }
        folder = folder_;
    }
    if (folder.empty() || path.find("..") != std::string::npos)
        return false;
    answer.status = 200;
    return ReadWhole(folder + path.substr(1), answer.body);
}

int HttpServer::Requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
}

std::string HttpServer::LastUserAgent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastAgent_;
}

std::string RefusedBaseUrl() {
    // A port that was free a moment ago and is closed again.
    HttpServer probe;
    return probe.BaseUrl();
}

}  // namespace testing_support
