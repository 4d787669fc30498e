#pragma once
// A fixed set of threads that decode bzip2 blocks, shared by every archive of a run. Each thread
// keeps its own libbz2 memory from block to block. Tasks run in the order posted; a decoder
// whose next block has not started yet decodes it itself, so nothing waits on a busy pool.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "update/unpack/BlockDecoder.h"

class DecodeThreads {
public:
    using Task = std::function<void(BlockDecoder&)>;

    // count 0: platform::CoreCount() threads.
    explicit DecodeThreads(unsigned count = 0);
    // Tasks not started are dropped; the ones running are waited for. Destroy the decoders
    // that use the threads first.
    ~DecodeThreads();
    DecodeThreads(const DecodeThreads&) = delete;
    DecodeThreads& operator=(const DecodeThreads&) = delete;

    unsigned Count() const { return static_cast<unsigned>(threads_.size()); }
    // A task must not throw.
    void Post(Task task);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
