/*
 * Holds the worker's HTTP session and its links to the view. Each status, gauge, revision and
 * button step either goes to the coalesced view, when ShowInterval is above 0, or is handed to the
 * mailbox as a main-thread step. The coalesced view is made on first use and kept for the run.
 * Terminate sets the stop flag and aborts the session, so a transfer under way ends at once.
 */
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
    // Swaps in a new session built with these limits; Http() and Terminate reach whichever session
    // is held, so this belongs before Resume.
    http_ = std::make_unique<platform::HttpSession>(limits);
}

void GFilesThread::Terminate() {
    terminated_ = true;
    http_->Abort();
}

void GFilesThread::Synchronize(const std::function<void()>& step) { mailbox_.Synchronize(step); }

CoalescedView* GFilesThread::Coalesced() {
    // Zero or a negative interval: no coalescing, every step goes through the mailbox.
    if (ShowInterval.count() <= 0)
        return nullptr;
    if (!coalesced_)
        coalesced_ = std::make_unique<CoalescedView>(view_, mailbox_, ShowInterval);
    return coalesced_.get();
}

void GFilesThread::ShowStatus() {
    if (CoalescedView* view = Coalesced()) {
        const bool failed = Status == UpdateFailed;
        // The reason goes along only with "Update Failed"; any other status is sent with an empty
        // reason.
        view->ShowStatus(Status, failed ? Reason() : std::string(), failed);
        return;
    }
    Synchronize([this] {
        view_.ShowStatus(Status);
        view_.ShowReason(Status == UpdateFailed ? Reason() : std::string());
    });
}

void GFilesThread::SetGaugeMax() {
    if (CoalescedView* view = Coalesced())
        return view->SetGaugeMax(GaugeSel, Value);
    Synchronize([this] { view_.SetGaugeMax(GaugeSel, Value); });
}

GaugeFeed GFilesThread::FileGaugeFeed() {
    // Each position the feed lets through becomes Value and is shown on the file gauge, which is
    // index 0 in the coalesced view.
    return GaugeFeed([this](int32_t position) {
        Value = position;
        SetFileProgress();
    });
}

void GFilesThread::SetFileProgress() {
    if (CoalescedView* view = Coalesced())
        return view->SetProgress(0, Value);
    Synchronize([this] { view_.SetFileProgress(Value); });
}

void GFilesThread::SetTotalProgress() {
    // Index 1 is the total gauge, matching GaugeSel's numbering.
    if (CoalescedView* view = Coalesced())
        return view->SetProgress(1, Value);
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

void GFilesThread::ReportQueueBytes(uint64_t bytes) {
    Synchronize([this, bytes] { view_.QueueBytes(bytes); });
}
