#pragma once
// One HTTP session for a whole update run: its requests share one connection (and its name
// lookup) instead of paying for a connection each. One request at a time; any thread may make
// it, one after another.
#include <memory>

#include "platform/Http.h"

namespace platform {

class HttpSession {
public:
    HttpSession();  // nothing is opened until the first request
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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
