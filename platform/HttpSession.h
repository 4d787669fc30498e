#pragma once
// One HTTP session for a whole update run: its requests share one connection (and its name
// lookup) instead of paying for a connection each. One request at a time; any thread may make
// it, one after another.
#include <memory>
#include <string>
#include <vector>

#include "platform/Http.h"

namespace platform {

class HttpSession {
public:
    // Nothing is opened until the first request.
    explicit HttpSession(const HttpLimits& limits = HttpLimits());
    ~HttpSession();
    HttpSession(HttpSession&&) noexcept;
    HttpSession& operator=(HttpSession&&) noexcept;
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // As HttpGet, over the session's connection.
    HttpResult Get(const HttpRequest& request, HttpSink& sink);
    HttpResult Get(const std::string& url, HttpSink& sink) {
        HttpRequest request;
        request.Url = url;
        return Get(request, sink);
    }

    // Ends the request under way as soon as it can and fails every later one ("Stopped"), from
    // any thread.
    void Abort();
    bool Aborted() const;

    // Why requests failed, naming their URLs, for URLs no later request fetched whole; in the
    // order they failed. An error of the sink counts as the request's failure.
    std::vector<std::string> Failures() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
