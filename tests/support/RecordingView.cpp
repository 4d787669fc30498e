/*
 * Implements the update view by logging each call's text into steps_ and then applying it to plain
 * fields and two GaugeModel objects, all under mutex_ so a test thread can read them while steps
 * arrive. Every step method records first, then calls BeforeStep with the lock released, then
 * takes effect under the lock; a BeforeStep that throws leaves the step in the log but unapplied.
 * Calls made on any thread other than the constructing one are counted in offThread_ rather than
 * rejected, so a test can check that the count stays zero.
 */
#include "tests/support/RecordingView.h"

#include <stdexcept>

namespace testing_support {

RecordingView::RecordingView() : mainThread_(std::this_thread::get_id()) {}

// A call from another thread is counted but still recorded, so the log holds every step whichever
// thread sent it.
void RecordingView::Record(const std::string& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() != mainThread_)
        ++offThread_;
    steps_.push_back(step);
}

// Each step is recorded first, then BeforeStep may fail it, then it takes effect.
void RecordingView::ShowStatus(const std::string& status) {
    // Built once so the very same text goes to the log and to BeforeStep.
    const std::string step = "ShowStatus(" + status + ")";
    Record(step);
    // BeforeStep runs with mutex_ free, so it may call Steps() or the other accessors without
    // locking itself out.
    if (BeforeStep)
        BeforeStep(step);
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
}

void RecordingView::SetGaugeMax(int32_t gaugeSel, int32_t value) {
    const std::string step = "SetGaugeMax(" + std::to_string(gaugeSel) + ", " + std::to_string(value) + ")";
    Record(step);
    if (BeforeStep)
        BeforeStep(step);
    std::lock_guard<std::mutex> lock(mutex_);
    // gaugeSel 0 is the file gauge and 1 the total gauge; any other value throws only after the
    // step was recorded and passed BeforeStep, so SetGaugeMax(2, 5) still appears in Steps().
    if (gaugeSel == 0)
        file_.SetMaxValue(value);
    else if (gaugeSel == 1)
        total_.SetMaxValue(value);
    else
        throw std::invalid_argument("No gauge " + std::to_string(gaugeSel));
}

void RecordingView::SetFileProgress(int32_t value) {
    const std::string step = "SetFileProgress(" + std::to_string(value) + ")";
    Record(step);
    if (BeforeStep)
        BeforeStep(step);
    std::lock_guard<std::mutex> lock(mutex_);
    // The GaugeModel applies its own rules to the value; this view adds none.
    file_.SetProgress(value);
}

void RecordingView::SetTotalProgress(int32_t value) {
    const std::string step = "SetTotalProgress(" + std::to_string(value) + ")";
    Record(step);
    if (BeforeStep)
        BeforeStep(step);
    std::lock_guard<std::mutex> lock(mutex_);
    total_.SetProgress(value);
}

void RecordingView::UpdateRevision(const std::string& revision) {
    const std::string step = "UpdateRevision(" + revision + ")";
    Record(step);
    if (BeforeStep)
        BeforeStep(step);
    std::lock_guard<std::mutex> lock(mutex_);
    revision_ = revision;
}

void RecordingView::LockButtons() {
    Record("LockButtons()");
    if (BeforeStep)
        BeforeStep("LockButtons()");
    std::lock_guard<std::mutex> lock(mutex_);
    locked_ = true;
}

void RecordingView::UnlockButtons() {
    Record("UnlockButtons()");
    if (BeforeStep)
        BeforeStep("UnlockButtons()");
    std::lock_guard<std::mutex> lock(mutex_);
    locked_ = false;
}

std::vector<std::string> RecordingView::Steps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return steps_;
}

// compare(0, prefix.size(), prefix) looks only at the step's first prefix.size() characters:
// "SetFileProgress(" matches "SetFileProgress(0)", a step shorter than prefix never matches, and
// an empty prefix matches every step.
std::vector<std::string> RecordingView::StepsStartingWith(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> matching;
    for (const std::string& step : steps_)
        if (step.compare(0, prefix.size(), prefix) == 0)
            matching.push_back(step);
    return matching;
}

// Empties only the log; status, reason, revision, gauges, lock state and the off-thread count keep
// their values.
void RecordingView::ClearSteps() {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.clear();
}

// Not logged and never passed to BeforeStep, but still counted when it arrives off the main
// thread.
void RecordingView::ShowReason(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() != mainThread_)
        ++offThread_;
    reason_ = reason;
}

std::string RecordingView::Reason() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reason_;
}

std::string RecordingView::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

std::string RecordingView::Revision() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return revision_;
}

bool RecordingView::ButtonsLocked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return locked_;
}

// Returns a copy taken under the lock, so later steps do not change a gauge a test already holds.
GaugeModel RecordingView::FileGauge() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_;
}

GaugeModel RecordingView::TotalGauge() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

int RecordingView::OffThreadCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return offThread_;
}

}  // namespace testing_support
