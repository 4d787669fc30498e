#pragma once
// A mailbox for the tests and benchmarks, with a main thread of their own: the worker's
// Synchronize queues a copy of the step and blocks; the test's thread runs queued steps in
// RunUntil or Pump. After Close, Synchronize refuses instead of waiting for a main thread that
// will never look again.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "update/view/Mailbox.h"

class MailboxClosed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class QueuedMailbox : public Mailbox {
public:
    // The thread that makes the mailbox is its main thread.
    QueuedMailbox();
    ~QueuedMailbox() override;  // closes
    QueuedMailbox(const QueuedMailbox&) = delete;
    QueuedMailbox& operator=(const QueuedMailbox&) = delete;

    // From another thread: waits until the main thread has run the step and raises its error
    // again here. On the main thread itself the step simply runs. MailboxClosed after Close.
    void Synchronize(const std::function<void()>& step) override;

    // Main thread: runs steps as they arrive until done() holds (checked before waiting and
    // after every step) or the mailbox is closed.
    void RunUntil(const std::function<bool()>& done);
    // The same with a limit: false when the time ran out first.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Main thread: runs the steps waiting now, without waiting for more; how many ran.
    size_t Pump();

    // Any thread: refuses every later step and fails the ones still queued, with MailboxClosed.
    void Close();
    bool Closed() const;
    // Steps waiting to be run.
    size_t Queued() const;

private:
    struct Pending;
    bool RunOne(std::unique_lock<std::mutex>& lock);
    void RequireMainThread(const char* what) const;

    const std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable finished_;
    std::deque<Pending*> queue_;
    bool closed_ = false;
};
