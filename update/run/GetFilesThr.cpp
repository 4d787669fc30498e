#include "update/run/GetFilesThr.h"

#include "platform/HttpSession.h"

#include <future>
#include <stdexcept>
#include <utility>

GFilesThread::GFilesThread(UpdateView& view, Mailbox& mailbox)
    : view_(view), mailbox_(mailbox), http_(std::make_unique<platform::HttpSession>()) {}

GFilesThread::~GFilesThread() {
    if (thread_.joinable()) {
        // A worker that frees itself is destroyed on its own thread, which cannot join itself.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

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

// The session exists from the start, so that Terminate on another thread always finds it.
platform::HttpSession& GFilesThread::Http() { return *http_; }

void GFilesThread::UseHttpLimits(const platform::HttpLimits& limits) {
    http_ = std::make_unique<platform::HttpSession>(limits);
}

void GFilesThread::Terminate() {
    terminated_ = true;
    http_->Abort();
}

void GFilesThread::Synchronize(const std::function<void()>& step) { mailbox_.Synchronize(step); }

void GFilesThread::ShowStatus() {
    Synchronize([this] { view_.ShowStatus(Status); });
}

void GFilesThread::SetGaugeMax() {
    Synchronize([this] { view_.SetGaugeMax(GaugeSel, Value); });
}

GaugeFeed GFilesThread::FileGaugeFeed() {
    return GaugeFeed([this](int32_t position) {
        Value = position;
        SetFileProgress();
    });
}

void GFilesThread::SetFileProgress() {
    Synchronize([this] { view_.SetFileProgress(Value); });
}

void GFilesThread::SetTotalProgress() {
    Synchronize([this] { view_.SetTotalProgress(Value); });
}

void GFilesThread::ReportRevision() {
    Synchronize([this] { view_.UpdateRevision(std::to_string(Revision)); });
}

void GFilesThread::LockButtons() {
    Synchronize([this] { view_.LockButtons(); });
}

void GFilesThread::UnlockButtons() {
    Synchronize([this] { view_.UnlockButtons(); });
}
