#pragma once
// The hosts a run fetches from: the base URL first, then its mirrors, each serving the same
// layout under its own base URL. A host that refuses connections or hits a time limit is left
// out for the rest of the run. Safe from any thread.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class UpdateHosts {
public:
    static constexpr size_t None = static_cast<size_t>(-1);

    UpdateHosts() = default;
    // Each base URL gets a trailing "/"; empty ones are left out.
    explicit UpdateHosts(const std::vector<std::string>& baseUrls);

    size_t Count() const { return bases_.size(); }
    const std::string& Base(size_t host) const { return bases_.at(host); }

    // The host a file (the index-th of the run) tries next: one it has not tried (tried, one
    // flag per host, is marked) among those still in the run; the files of a run are spread
    // over them. None once every host was tried or left out.
    size_t Next(size_t index, std::vector<bool>& tried) const;
    // The first host still in the run that tried has not, in their order; None once none is left.
    size_t First(std::vector<bool>& tried) const;

    // Whether a host is left that tried has not.
    bool AnyLeft(const std::vector<bool>& tried) const;

    // The host gave no answer or ran out of time: no later request goes to it.
    void Unreachable(size_t host);
    bool Skipped(size_t host) const;

private:
    std::vector<std::string> bases_;
    std::unique_ptr<std::atomic<bool>[]> skipped_;
};
