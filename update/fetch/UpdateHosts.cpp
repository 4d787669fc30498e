#include "update/fetch/UpdateHosts.h"

UpdateHosts::UpdateHosts(const std::vector<std::string>& baseUrls) {
    for (std::string base : baseUrls) {
        if (base.empty())
            continue;
        if (base.back() != '/')
            base += '/';
        bases_.push_back(std::move(base));
    }
    skipped_.reset(new std::atomic<bool>[bases_.size()]);
    for (size_t host = 0; host < bases_.size(); ++host)
        skipped_[host] = false;
}

size_t UpdateHosts::Next(size_t index, std::vector<bool>& tried) const {
    tried.resize(bases_.size(), false);
    std::vector<size_t> open;
    for (size_t host = 0; host < bases_.size(); ++host)
        if (!tried[host] && !Skipped(host))
            open.push_back(host);
    if (open.empty())
        return None;
    const size_t host = open[index % open.size()];
    tried[host] = true;
    return host;
}

size_t UpdateHosts::First(std::vector<bool>& tried) const {
    tried.resize(bases_.size(), false);
    for (size_t host = 0; host < bases_.size(); ++host)
        if (!tried[host] && !Skipped(host)) {
            tried[host] = true;
            return host;
        }
    return None;
}

bool UpdateHosts::AnyLeft(const std::vector<bool>& tried) const {
    for (size_t host = 0; host < bases_.size(); ++host)
        if ((host >= tried.size() || !tried[host]) && !Skipped(host))
            return true;
    return false;
}

void UpdateHosts::Unreachable(size_t host) {
    if (host < bases_.size())
        skipped_[host] = true;
}

bool UpdateHosts::Skipped(size_t host) const { return host < bases_.size() && skipped_[host]; }
