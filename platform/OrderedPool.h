#pragma once
// Runs work(0) .. work(count - 1) on a few threads ahead of one consumer that takes the results
// in index order. At most `window` results wait ahead of the consumer, so memory stays flat
// whatever the count. An error of work(i) is raised again by the Take that reaches i. Going
// away stops what has not started and waits for what has.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

template <class Result>
class OrderedPool {
public:
    using Work = std::function<Result(size_t)>;
    // makeWork is called once for each thread, before any starts, and gives the work that thread
    // does: the place for state a thread keeps from index to index, such as a buffer.
    struct PerThread {
        std::function<Work()> makeWork;
    };

    OrderedPool(size_t count, unsigned threads, size_t window, Work work)
        : OrderedPool(count, threads, window, PerThread{[&work] { return work; }}) {}

    OrderedPool(size_t count, unsigned threads, size_t window, PerThread perThread)
        : count_(count), window_(window == 0 ? 1 : window), resumeRoom_(std::max<size_t>(1, window_ / 4)), slots_(window_) {
        const size_t wanted = std::min<size_t>(threads == 0 ? 1 : threads, count);
        std::vector<Work> works;
        works.reserve(wanted);
        for (size_t t = 0; t < wanted; ++t)
            works.push_back(perThread.makeWork());
        threads_.reserve(wanted);
        try {
            for (Work& work : works)
                threads_.emplace_back([this, work = std::move(work)] { Run(work); });
        } catch (...) {
            Stop();
            throw;
        }
    }
    ~OrderedPool() { Stop(); }
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // Waits at most `time` for the result of the next index; true once Take would not wait. For
    // a consumer that shows progress while it waits.
    bool WaitNext(std::chrono::milliseconds time) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (taken_ >= count_)
            throw std::logic_error("OrderedPool: every result was taken");
        const Slot& slot = slots_[taken_ % window_];
        return ready_.wait_for(lock, time, [&] { return slot.done; });
    }

    // The result of the next index, waiting for it; std::logic_error past the last one.
    Result Take() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (taken_ >= count_)
            throw std::logic_error("OrderedPool: every result was taken");
        Slot& slot = slots_[taken_ % window_];
        ready_.wait(lock, [&] { return slot.done; });
        std::optional<Result> result;
        if (slot.result)
            result.emplace(std::move(*slot.result));
        const std::exception_ptr error = slot.error;
        slot.result.reset();
        slot.error = nullptr;
        slot.done = false;
        ++taken_;
        // Waiting workers go on once a quarter of the window is free again, not after each
        // result: waking a thread costs more than fingerprinting a small file.
        const bool wake = taken_ + window_ - next_ == resumeRoom_;
        lock.unlock();
        if (wake)
            room_.notify_all();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }

private:
    struct Slot {
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr error;
    };

    void Run(const Work& work) {
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                room_.wait(lock, [&] { return stopped_ || next_ >= count_ || taken_ + window_ - next_ >= resumeRoom_; });
                if (stopped_ || next_ >= count_)
                    return;
                index = next_++;
            }
            std::optional<Result> result;
            std::exception_ptr error;
            // Nothing may leave a thread entry; the consumer gets the error instead.
            try {
                result.emplace(work(index));
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex_);
            Slot& slot = slots_[index % window_];
            if (result)
                slot.result.emplace(std::move(*result));
            // Moved, not copied: the thread that takes the result holds the only reference to the
            // error, so it alone frees it.
            slot.error = std::move(error);
            slot.done = true;
            ready_.notify_all();
        }
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        room_.notify_all();
        for (std::thread& thread : threads_)
            if (thread.joinable())
                thread.join();
    }

    const size_t count_;
    const size_t window_;
    const size_t resumeRoom_;  // free slots a worker waits for
    std::mutex mutex_;
    std::condition_variable room_;   // a worker may start the next index
    std::condition_variable ready_;  // a result came in
    std::vector<Slot> slots_;        // index % window_
    size_t next_ = 0;                // the next index to start
    size_t taken_ = 0;               // the next index the consumer takes
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};
