/*
 * Keeps one failure reason per URL, ordered by each URL's latest failure, with every method under
 * one mutex. Failed replaces any older entry for the URL, Fetched drops it, and Reasons copies the
 * reasons out in order.
 */
#include "platform/HttpFailures.h"

#include <algorithm>

namespace platform {

void HttpFailures::Failed(const std::string& url, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto same = [&url](const std::pair<std::string, std::string>& failure) { return failure.first == url; };
    // Removing before appending keeps one entry per URL at its latest place: failures of A, B, A
    // leave B then A.
    failures_.erase(std::remove_if(failures_.begin(), failures_.end(), same), failures_.end());
    failures_.emplace_back(url, reason);
}

void HttpFailures::Fetched(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto same = [&url](const std::pair<std::string, std::string>& failure) { return failure.first == url; };
    failures_.erase(std::remove_if(failures_.begin(), failures_.end(), same), failures_.end());
}

std::vector<std::string> HttpFailures::Reasons() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> reasons;
    for (const auto& failure : failures_)
        reasons.push_back(failure.second);
    return reasons;
}

}  // namespace platform
