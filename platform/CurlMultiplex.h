#pragma once
// The https requests of a session on one libcurl multi handle, driven by a thread of its own:
// they share its connections, so requests to a server that speaks HTTP/2 go as streams of one
// connection instead of a connection each. The thread that made a request waits for it and is
// the only one to call its HttpTransfer; the driving thread just queues what came, and pauses a
// transfer whose sink lags behind, so that a slow sink holds back its own transfer and no other.
#include <curl/curl.h>

#include <memory>

#include "platform/HttpCore.h"

namespace platform {

class CurlMultiplex {
public:
    // maxPerHost: connections to one server at most; the requests past it wait for one.
    explicit CurlMultiplex(long maxPerHost);
    ~CurlMultiplex();
    CurlMultiplex(const CurlMultiplex&) = delete;
    CurlMultiplex& operator=(const CurlMultiplex&) = delete;

    // Runs easy, whose options are set but for its callbacks (set here), for core until it
    // ends; from any thread, several at once. CURLE_ABORTED_BY_CALLBACK when core ended it.
    CURLcode Perform(CURL* easy, HttpTransfer& core);
    // Wakes every waiting request, which then finds its transfer stopped.
    void Abort();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
