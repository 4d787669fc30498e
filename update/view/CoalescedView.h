#pragma once
// The status line and the gauges of a view that needs only their latest state, reported
// without the worker waiting: what changes before the view has shown the last change joins it,
// and the view is handed the latest at most once an interval (a posted step). A status marked
// kept ("Update Failed") reaches the view even when later ones follow at once; the rest of the
// statuses in between are skipped. Anything sent after a report, through the same mailbox, runs
// after the view has it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "update/view/Mailbox.h"
#include "update/view/UpdateView.h"

class CoalescedView {
public:
    // view and mailbox outlive the steps posted to them, not necessarily this object.
    CoalescedView(UpdateView& view, Mailbox& mailbox, std::chrono::milliseconds interval);

    // The worker's reports, from one thread at a time; each may raise the mailbox's error.
    void ShowStatus(const std::string& status, const std::string& reason, bool kept);
    // gaugeSel 0: the file gauge, 1: the total gauge. std::invalid_argument when value < 0.
    void SetGaugeMax(int32_t gaugeSel, int32_t value);
    void SetProgress(int32_t gaugeSel, int32_t value);

private:
    struct Status {
        std::string text;
        std::string reason;
        bool kept = false;
    };
    struct GaugeChange {
        std::optional<int32_t> max;
        std::optional<int32_t> progress;
    };
    // What the view has not been handed yet; shared with the step on its way to the view.
    struct Pending {
        explicit Pending(UpdateView& v) : view(v) {}
        UpdateView& view;
        std::mutex mutex;
        std::vector<Status> statuses;
        GaugeChange gauges[2];
        bool posted = false;  // a step that hands it over is on its way
        Mailbox::Clock::time_point lastShown;
    };
    static void Show(Pending& pending);
    // After a change, under pending's lock: posts the step that shows it unless one is on its way.
    void Changed(std::unique_lock<std::mutex>& lock);

    const std::shared_ptr<Pending> pending_;
    Mailbox& mailbox_;
    const std::chrono::milliseconds interval_;
};
