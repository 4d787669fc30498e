#pragma once
// Bytes handed from the thread that receives them to the one that uses them, with at most a
// capacity waiting: the receiving side waits while it is full, which holds its transfer back.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>

class BytePipe {
public:
    // Raised on the receiving side once the using side went away.
    class Closed : public std::runtime_error {
    public:
        Closed() : std::runtime_error("the bytes are no longer wanted") {}
    };

    explicit BytePipe(size_t capacity) : capacity_(capacity) {}

    // Receiving side.
    void Write(const void* data, size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        const char* bytes = static_cast<const char*>(data);
        while (count > 0) {
            roomChanged_.wait(lock, [&] { return closed_ || waiting_.size() < capacity_; });
            if (closed_)
                throw Closed();
            const size_t take = std::min(count, capacity_ - waiting_.size());
            waiting_.append(bytes, take);
            bytes += take;
            count -= take;
            dataChanged_.notify_one();
        }
    }
    // No more bytes come; failure says why when they did not all come ("" when they did).
    void End(const std::string& failure) {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        failure_ = failure;
        dataChanged_.notify_one();
    }

    // Using side: what waits, into out; false once the end is reached and nothing waits.
    bool Read(std::string& out) {
        std::unique_lock<std::mutex> lock(mutex_);
        dataChanged_.wait(lock, [&] { return ended_ || !waiting_.empty(); });
        if (waiting_.empty())
            return false;
        out.swap(waiting_);
        waiting_.clear();
        roomChanged_.notify_one();
        return true;
    }
    // Why the bytes stopped short, once Read returned false; "" for a whole body.
    std::string Failure() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }
    // The using side is gone: a Write waiting or to come raises Closed.
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        roomChanged_.notify_all();
    }

private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable roomChanged_;
    std::condition_variable dataChanged_;
    std::string waiting_;
    bool ended_ = false;
    bool closed_ = false;
    std::string failure_;
};
