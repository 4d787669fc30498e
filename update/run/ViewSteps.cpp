// The run's main-thread steps: each hands the view what the worker's fields say, on the main
// thread, while the worker waits; with ShowInterval the status and gauge ones only note it for
// the view (CoalescedView), which is handed the latest at most once an interval.
#include <cstdint>
#include <memory>
#include <string>

#include "update/run/GetFilesThr.h"
#include "update/view/CoalescedView.h"
#include "update/view/GaugeFeed.h"

CoalescedView* GFilesThread::Coalesced() {
    if (ShowInterval.count() <= 0)
        return nullptr;
    if (!coalesced_)
        coalesced_ = std::make_unique<CoalescedView>(view_, mailbox_, ShowInterval);
    return coalesced_.get();
}

void GFilesThread::ShowStatus() {
    if (CoalescedView* view = Coalesced()) {
        const bool failed = Status == UpdateFailed;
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
