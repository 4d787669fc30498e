#pragma once
// The failures of a session's requests, kept until a later request fetches the same URL whole:
// what a run could not get, in the order it failed. Safe from any thread.
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Http.h"

namespace platform {

class HttpFailures {
public:
    // Makes a request through perform (which returns its HttpResult) and keeps how it went; an
    // error perform raises counts as the request's failure and goes on to the caller.
    template <class Perform> HttpResult Track(const std::string& url, Perform perform) {
        HttpResult result;
        try {
            result = perform();
        } catch (const std::exception& error) {
            Failed(url, std::string(error.what()) + ": " + url);
            throw;
        }
        if (result.Ok)
            Fetched(url);
        else
            Failed(url, result.Error);
        return result;
    }
    void Failed(const std::string& url, const std::string& reason);
    void Fetched(const std::string& url);
    std::vector<std::string> Reasons() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> failures_;  // URL, reason
};

}  // namespace platform
