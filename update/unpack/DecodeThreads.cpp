#include "update/unpack/DecodeThreads.h"

#include <algorithm>

#include "platform/CoreCount.h"

DecodeThreads::DecodeThreads(unsigned count) {
    if (count == 0)
        count = platform::CoreCount();
    threads_.reserve(count);
    try {
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] { Run(); });
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
        throw;
    }
}

DecodeThreads::~DecodeThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void DecodeThreads::Post(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void DecodeThreads::Run() {
    // Nothing may leave a thread entry. A thread that cannot even make its decoder ends; the
    // others, and every decoder that takes its own next block, go on without it.
    try {
        BlockDecoder decoder;
        for (;;) {
            Task task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (stopping_)
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            try {
                task(decoder);
            } catch (...) {
                // Tasks report their own failures; nothing may end the thread early.
            }
        }
    } catch (...) {
    }
}
