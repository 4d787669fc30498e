/*
 * Lets worker threads hand steps to the thread that built the mailbox and wait for them.
 * Synchronize puts a pointer to a Pending record on its own stack into queue_ and sleeps on
 * finished_, while RunUntil or Pump on the main thread pops records, runs them with mutex_
 * released and marks them done. Close marks every queued record done with a MailboxClosed error
 * and sets closed_, so waiting workers return and later Synchronize calls throw at once. All
 * shared state is guarded by mutex_; arrived_ wakes the main thread and finished_ wakes workers.
 */
#include "tests/support/QueuedMailbox.h"

#include <exception>
#include <string>

// One queued step: the worker's copy of the step, and the outcome that the main thread or Close
// writes back under mutex_; done is what the worker waits on.
struct QueuedMailbox::Pending {
    std::function<void()> step;
    std::exception_ptr error;
    bool done = false;
};

QueuedMailbox::QueuedMailbox() : mainThread_(std::this_thread::get_id()) {}

// Closing here wakes any worker still waiting in Synchronize, which then throws MailboxClosed.
QueuedMailbox::~QueuedMailbox() { Close(); }

void QueuedMailbox::Synchronize(const std::function<void()>& step) {
    // On the main thread the step runs directly, because queuing it would wait for this very
    // thread to drain the queue and never return.
    if (std::this_thread::get_id() == mainThread_) {
        step();
        return;
    }
    // Pending lives on this stack; the pointer in queue_ stays valid because this call does not
    // return until done is set, by RunOne or by Close.
    Pending pending{step, nullptr, false};
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_)
        throw MailboxClosed("The main thread no longer takes steps: the mailbox is closed");
    queue_.push_back(&pending);
    arrived_.notify_all();
    finished_.wait(lock, [&] { return pending.done; });
    if (pending.error)
        std::rethrow_exception(pending.error);
}

// Called and returns with the lock held. The record is popped before unlocking so nothing else can
// run or fail it; the step runs unlocked so it can call Queued or Closed and other workers can
// queue meanwhile. Returns false only on an empty queue.
bool QueuedMailbox::RunOne(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty())
        return false;
    Pending* pending = queue_.front();
    queue_.pop_front();
    lock.unlock();
    std::exception_ptr error;
    try {
        pending->step();
    } catch (...) {
        // The step's exception is carried back to the waiting worker and rethrown there.
        error = std::current_exception();
    }
    lock.lock();
    pending->error = error;
    pending->done = true;
    finished_.notify_all();
    return true;
}

// done() is evaluated with mutex_ released because it may call Closed() or Queued(), which lock
// the same non-recursive mutex.
void QueuedMailbox::RunUntil(const std::function<bool()>& done) {
    RequireMainThread("RunUntil");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        lock.unlock();
        const bool finished = done();
        lock.lock();
        if (finished)
            return;
        // Wakes for a new step or for Close; after Close the queue is empty and stays empty, so
        // RunOne returns false and the loop ends.
        arrived_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (!RunOne(lock))
            return;  // closed: no step can come any more
    }
}

// The deadline is fixed once and checked only while waiting, so a long step can carry the call
// past it; done() is still checked after that step before a timeout is reported.
bool QueuedMailbox::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    RequireMainThread("RunUntil");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        lock.unlock();
        const bool finished = done();
        lock.lock();
        if (finished)
            return true;
        // wait_until gives false only when the deadline passes with nothing queued and the mailbox
        // still open.
        if (!arrived_.wait_until(lock, deadline, [&] { return !queue_.empty() || closed_; }))
            return false;
        if (!RunOne(lock)) {
            lock.unlock();
            return done();  // closed: no step can come any more
        }
    }
}

// Runs until the queue is empty, so steps queued while an earlier one runs are run too; returns 0
// at once when nothing waits.
size_t QueuedMailbox::Pump() {
    RequireMainThread("Pump");
    std::unique_lock<std::mutex> lock(mutex_);
    size_t ran = 0;
    while (RunOne(lock))
        ++ran;
    return ran;
}

// Workers failed here see done set under the lock and rethrow MailboxClosed; a step RunOne already
// popped is no longer in queue_ and finishes normally.
void QueuedMailbox::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    for (Pending* pending : queue_) {
        pending->error = std::make_exception_ptr(
            MailboxClosed("The main thread no longer takes steps: the mailbox is closed"));
        pending->done = true;
    }
    queue_.clear();
    finished_.notify_all();
    arrived_.notify_all();
}

bool QueuedMailbox::Closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

void QueuedMailbox::RequireMainThread(const char* what) const {
    if (std::this_thread::get_id() != mainThread_)
        throw std::logic_error(std::string("QueuedMailbox::") + what + " runs on the thread that made the mailbox");
}

size_t QueuedMailbox::Queued() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}
