#pragma once
// A view for tests: records every main-thread step as text, in order, and keeps the two gauges
// with the same rules as the window. Steps are recorded as
//   "ShowStatus(Checking files)", "SetGaugeMax(1, 2)", "SetFileProgress(0)",
//   "SetTotalProgress(3)", "UpdateRevision(7)", "LockButtons()", "UnlockButtons()".
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "update/view/Gauge.h"
#include "update/view/UpdateView.h"

namespace testing_support {

class RecordingView : public UpdateView {
public:
    // The thread that makes the view is the main thread.
    RecordingView();

    void ShowStatus(const std::string& status) override;
    void SetGaugeMax(int32_t gaugeSel, int32_t value) override;
    void SetFileProgress(int32_t value) override;
    void SetTotalProgress(int32_t value) override;
    void UpdateRevision(const std::string& revision) override;
    void LockButtons() override;
    void UnlockButtons() override;
    // Kept, not recorded among the steps: it comes with every status.
    void ShowReason(const std::string& reason) override;

    // Runs with each step's text before the step takes effect; throwing fails the step.
    std::function<void(const std::string& step)> BeforeStep;

    std::vector<std::string> Steps() const;
    // The recorded steps whose text starts with prefix ("ShowStatus(", "SetFileProgress(").
    std::vector<std::string> StepsStartingWith(const std::string& prefix) const;
    void ClearSteps();

    std::string Status() const;
    // What the last ShowReason gave.
    std::string Reason() const;
    std::string Revision() const;
    bool ButtonsLocked() const;
    GaugeModel FileGauge() const;   // Gauge1, "File Download"
    GaugeModel TotalGauge() const;  // Gauge2, "Total Progress"
    // Steps that arrived on another thread than the main one: always a fault.
    int OffThreadCalls() const;

private:
    void Record(const std::string& step);

    const std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::vector<std::string> steps_;
    std::string status_;
    std::string reason_;
    std::string revision_;
    bool locked_ = false;
    GaugeModel file_;
    GaugeModel total_;
    int offThread_ = 0;
};

}  // namespace testing_support
