// The run's main-thread steps: each hands the view what the worker's fields say, on the main
// thread, while the worker waits.
#include <cstdint>
#include <string>

#include "update/run/GetFilesThr.h"
#include "update/view/GaugeFeed.h"

void GFilesThread::ShowStatus() {
    Synchronize([this] {
        view_.ShowStatus(Status);
        view_.ShowReason(Status == UpdateFailed ? Reason() : std::string());
    });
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

void GFilesThread::ReportQueueBytes(uint64_t bytes) {
    Synchronize([this, bytes] { view_.QueueBytes(bytes); });
}
