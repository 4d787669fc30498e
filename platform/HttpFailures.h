#pragma once
// The failures of a session's requests, kept until a later request fetches the same URL whole:
// what a run could not get, in the order it failed. Safe from any thread.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class HttpFailures {
public:
    void Failed(const std::string& url, const std::string& reason);
    void Fetched(const std::string& url);
    std::vector<std::string> Reasons() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> failures_;  // URL, reason
};

}  // namespace platform
