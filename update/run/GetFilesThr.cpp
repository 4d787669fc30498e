#include "update/run/GetFilesThr.h"

#include "platform/HttpSession.h"
#include "update/fetch/PackPrefetch.h"
#include "update/run/LocalFiles.h"

#include <thread>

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
