#pragma once
// Set once a worker's thread is done with its run, the worker's own object included (one that
// frees itself is gone by then): whoever must not outlive the run, or let the process end
// before it, waits for it.
#include <chrono>
#include <condition_variable>
#include <mutex>

class RunEnded {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }

    // true once set; waits at most timeout for it.
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return ended_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
};
