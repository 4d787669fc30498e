// The worker's own thread: Resume starts it, it runs the whole run (Execute), tells the main
// thread it is over (OnTerminate) and frees a worker that frees itself.
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "update/run/GetFilesThr.h"

void GFilesThread::Resume() {
    if (thread_.joinable())
        throw std::logic_error("The update worker was already started");
    // The thread waits until thread_ is assigned: a worker that frees itself could otherwise be
    // gone before this function has finished writing to it.
    std::promise<void> assigned;
    std::future<void> ready = assigned.get_future();
    thread_ = std::thread([this, ready = std::move(ready)]() mutable {
        ready.wait();
        ThreadMain();
    });
    assigned.set_value();
}

void GFilesThread::WaitFor() {
    if (FreeOnTerminate)
        throw std::logic_error("A worker that frees itself cannot be waited for");
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void GFilesThread::ThreadMain() {
    // Kept here: a worker that frees itself takes its own copy with it.
    const std::shared_ptr<RunEnded> ended = ended_;
    // Nothing may leave a thread entry: an error here would end the whole program.
    try {
        Execute();
    } catch (const std::exception& e) {
        FatalError = e.what();
    } catch (...) {
        FatalError = "Unknown error";
    }
    if (OnTerminate) {
        try {
            Synchronize(OnTerminate);
        } catch (...) {
            // The main thread is gone or the handler failed; there is nobody left to tell.
        }
    }
    if (FreeOnTerminate)
        delete this;
    ended->Set();
}
