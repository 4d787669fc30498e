/*
 * Tracks which base URLs a run may still use and how fast each one delivers. Hosts are picked per
 * file through a caller-held tried vector, so a file tries each host at most once. Unreachable and
 * Delivered mark hosts skipped through atomic flags that are read without a lock. Began, Ended and
 * Delivered update per-host byte and busy-time counts under the Rates mutex, and Delivered is
 * where the slow-host rule is applied.
 */
#include "update/fetch/UpdateHosts.h"

#include <algorithm>
#include <mutex>

struct UpdateHosts::Rates {
    struct Host {
        int active = 0;               // requests under way
        Clock::time_point busySince;  // since active became 1
        Clock::duration busy{0};      // with requests under way, before busySince
        uint64_t bytes = 0;           // every byte it delivered
        // The bytes since the current window began; both are reset when a window is judged or when
        // the host goes from idle to busy.
        Clock::time_point windowStart;
        uint64_t windowBytes = 0;
    };
    std::mutex mutex;
    SlowHostRule rule;
    std::vector<Host> hosts;

    // Bytes per second over the time host had requests under way; 0 before any byte. A
    // request over in no time counts a millisecond.
    double RateOf(const Host& host, Clock::time_point now) const {
        if (host.bytes == 0)
            return 0;
        // Busy time includes the interval still running, so a host in the middle of a request is
        // measured against current time.
        Clock::duration busy = host.busy + (host.active > 0 ? now - host.busySince : Clock::duration{0});
        busy = std::max<Clock::duration>(busy, std::chrono::milliseconds(1));
        return static_cast<double>(host.bytes) / std::chrono::duration<double>(busy).count();
    }
};

UpdateHosts::UpdateHosts() : rates_(std::make_unique<Rates>()) {}
UpdateHosts::~UpdateHosts() = default;
UpdateHosts::UpdateHosts(UpdateHosts&&) noexcept = default;
// A moved-from object has a null rates_, which is why every rate method below checks for it first
// and then does nothing.
UpdateHosts& UpdateHosts::operator=(UpdateHosts&&) noexcept = default;

UpdateHosts::UpdateHosts(const std::vector<std::string>& baseUrls) : rates_(std::make_unique<Rates>()) {
    for (std::string base : baseUrls) {
        if (base.empty())
            continue;
        if (base.back() != '/')
            base += '/';
        bases_.push_back(std::move(base));
    }
    // One flag per host, all cleared; these are plain arrays because std::atomic cannot be moved,
    // so it cannot be held in a resizable vector.
    skipped_.reset(new std::atomic<bool>[bases_.size()]);
    slow_.reset(new std::atomic<bool>[bases_.size()]);
    for (size_t host = 0; host < bases_.size(); ++host) {
        skipped_[host] = false;
        slow_[host] = false;
    }
    rates_->hosts.resize(bases_.size());
}

size_t UpdateHosts::Next(size_t index, std::vector<bool>& tried) const {
    tried.resize(bases_.size(), false);
    std::vector<size_t> open;
    for (size_t host = 0; host < bases_.size(); ++host)
        if (!tried[host] && !Skipped(host))
            open.push_back(host);
    if (open.empty())
        return None;
    // Example: with three hosts and none tried, index 4 gives open {0,1,2}, and 4 % 3 picks host
    // 1. Asked again, open is {0,2}, and 4 % 2 picks host 0.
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

bool UpdateHosts::Slow(size_t host) const { return host < bases_.size() && slow_[host]; }

size_t UpdateHosts::HostOf(const std::string& url) const {
    size_t found = None;
    for (size_t host = 0; host < bases_.size(); ++host)
        if (url.compare(0, bases_[host].size(), bases_[host]) == 0 &&
            (found == None || bases_[host].size() > bases_[found].size()))
            found = host;
    return found;
}

void UpdateHosts::UseSlowHostRule(const SlowHostRule& rule) {
    if (!rates_)
        return;
    std::lock_guard<std::mutex> lock(rates_->mutex);
    rates_->rule = rule;
}

void UpdateHosts::Began(size_t host, Clock::time_point now) {
    if (!rates_)
        return;
    std::lock_guard<std::mutex> lock(rates_->mutex);
    if (host >= rates_->hosts.size())
        return;
    Rates::Host& h = rates_->hosts[host];
    if (h.active++ == 0) {
        h.busySince = now;
        // A window only ever spans time with requests under way.
        h.windowStart = now;
        h.windowBytes = 0;
    }
}

void UpdateHosts::Ended(size_t host, Clock::time_point now) {
    if (!rates_)
        return;
    std::lock_guard<std::mutex> lock(rates_->mutex);
    if (host >= rates_->hosts.size())
        return;
    Rates::Host& h = rates_->hosts[host];
    // Only the step to idle adds to busy, so overlapping requests count their shared time once.
    if (h.active > 0 && --h.active == 0)
        h.busy += now - h.busySince;
}

std::string UpdateHosts::Delivered(size_t host, uint64_t bytes, Clock::time_point now) {
    if (!rates_)
        return std::string();
    std::lock_guard<std::mutex> lock(rates_->mutex);
    if (host >= rates_->hosts.size())
        return std::string();
    Rates::Host& h = rates_->hosts[host];
    h.bytes += bytes;
    h.windowBytes += bytes;
    const Clock::duration window = now - h.windowStart;
    // A skipped host is not judged again, and a window shorter than the rule's Window keeps
    // accumulating bytes.
    if (Skipped(host) || window < rates_->rule.Window)
        return std::string();
    const double rate = static_cast<double>(h.windowBytes) / std::chrono::duration<double>(window).count();
    h.windowStart = now;
    h.windowBytes = 0;
    // The best of the others still in the run that delivered anything.
    double best = 0;
    size_t bestHost = None;
    // Only other hosts still in the run that delivered some bytes can set best, since best starts
    // at zero and RateOf is zero before any byte.
    for (size_t other = 0; other < rates_->hosts.size(); ++other) {
        if (other == host || Skipped(other))
            continue;
        const double otherRate = rates_->RateOf(rates_->hosts[other], now);
        if (otherRate > best) {
            best = otherRate;
            bestHost = other;
        }
    }
    // Example with Ratio 10: 100000 bytes over a 5 s window is 20000 B/s. Against a best of 300000
    // B/s, 200000 falls short, so the host is marked slow and skipped.
    if (bestHost == None || rate * static_cast<double>(rates_->rule.Ratio) >= best)
        return std::string();
    slow_[host] = true;
    skipped_[host] = true;
    // The seconds are cut after one decimal: 5.123 gives "5.1".
    const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(window).count() / 1000.0;
    return "leaving out " + bases_[host] + ": " + std::to_string(static_cast<uint64_t>(rate)) + " bytes/s over " +
           std::to_string(seconds).substr(0, std::to_string(seconds).find('.') + 2) + " s, less than 1/" +
           std::to_string(rates_->rule.Ratio) + " of the " + std::to_string(static_cast<uint64_t>(best)) +
           " bytes/s of " + bases_[bestHost];
}
