#pragma once
// One HTTP session for a whole update run: its requests share connections (and name lookups)
// instead of paying for a connection each. Several threads may make requests at once, each over
// a connection of its own to the server (up to MaxConnections per server), or as streams of one
// connection where the client and an https server speak HTTP/2; one after another, they reuse
// the connections that are open.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Http.h"

namespace platform {

// The most a session had under way at once, so far: what a run asked of the network and of
// the process.
struct HttpPeaks {
    unsigned InFlight = 0;     // requests under way at once, every host together
    int64_t Connections = -1;  // connections opened in all; -1 when the client does not tell
    unsigned Threads = 0;      // threads of the process while requests went on; 0 when unknown
};

class HttpSession {
public:
    // Requests to one server at once that the session carries side by side; how many an update
    // run keeps under way unless told otherwise.
    static constexpr unsigned MaxConnections = 16;
    static constexpr unsigned DefaultConnections = 6;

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

    // The User-Agent of the requests made from now on (HttpUserAgent); HttpUserAgent(0) until
    // told otherwise. std::invalid_argument for a text no header may hold.
    void UseAgent(const std::string& agent);
    std::string Agent() const;

    // Ends the request under way as soon as it can and fails every later one ("Stopped"), from
    // any thread.
    void Abort();
    bool Aborted() const;

    // Why requests failed, naming their URLs, for URLs no later request fetched whole; in the
    // order they failed. An error of the sink counts as the request's failure.
    std::vector<std::string> Failures() const;
    // What a failed request for url was for came by another way (another host): its failure is
    // no longer told.
    void Recovered(const std::string& url);

    HttpPeaks Peaks() const;

    // Whether a request of several Ranges is worth sending to url's server (its scheme, host
    // and port): true until OneRangeAtATime was told of it, for the rest of the session.
    bool TakesRanges(const std::string& url) const;
    // url's server answers several ranges otherwise than in parts (the whole body, one range,
    // a refusal): its ranges go one at a time from now on.
    void OneRangeAtATime(const std::string& url);

    // At most most requests under way at once, every host and every thread together; a request
    // past them waits for one to end (time limits start once it goes). 0: no bound, the start.
    void LimitRequests(unsigned most);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
