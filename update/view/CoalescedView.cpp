#include "update/view/CoalescedView.h"

#include <algorithm>
#include <utility>

#include "update/view/Gauge.h"

CoalescedView::CoalescedView(UpdateView& view, Mailbox& mailbox, std::chrono::milliseconds interval)
    : pending_(std::make_shared<Pending>(view)), mailbox_(mailbox), interval_(interval) {}

void CoalescedView::ShowStatus(const std::string& status, const std::string& reason, bool kept) {
    std::unique_lock<std::mutex> lock(pending_->mutex);
    std::vector<Status>& statuses = pending_->statuses;
    if (!statuses.empty() && !statuses.back().kept)
        statuses.back() = Status{status, reason, kept};
    else
        statuses.push_back(Status{status, reason, kept});
    Changed(lock);
}

void CoalescedView::SetGaugeMax(int32_t gaugeSel, int32_t value) {
    GaugeModel::CheckMaxValue(value);
    if (gaugeSel != 0 && gaugeSel != 1)
        return;  // no such gauge: the view ignores it too
    std::unique_lock<std::mutex> lock(pending_->mutex);
    GaugeChange& gauge = pending_->gauges[gaugeSel];
    gauge.max = value;
    // The view lowers a progress above its new maximum with it.
    if (gauge.progress)
        gauge.progress = std::min(*gauge.progress, value);
    Changed(lock);
}

void CoalescedView::SetProgress(int32_t gaugeSel, int32_t value) {
    if (gaugeSel != 0 && gaugeSel != 1)
        return;
    std::unique_lock<std::mutex> lock(pending_->mutex);
    pending_->gauges[gaugeSel].progress = value;
    Changed(lock);
}

void CoalescedView::Changed(std::unique_lock<std::mutex>& lock) {
    if (pending_->posted)
        return;
    pending_->posted = true;
    const Mailbox::Clock::time_point notBefore = pending_->lastShown + interval_;
    lock.unlock();
    mailbox_.Post([pending = pending_] { Show(*pending); }, notBefore);
}

void CoalescedView::Show(Pending& pending) {
    std::vector<Status> statuses;
    GaugeChange gauges[2];
    {
        std::lock_guard<std::mutex> lock(pending.mutex);
        statuses.swap(pending.statuses);
        std::swap(gauges, pending.gauges);
        pending.posted = false;
        pending.lastShown = Mailbox::Clock::now();
    }
    for (const Status& status : statuses) {
        pending.view.ShowStatus(status.text);
        pending.view.ShowReason(status.reason);
    }
    // The total moves on as a file ends, before the next file's gauge starts: shown in that
    // order, the window never shows a file's progress beside the total of the files before it.
    for (const int32_t sel : {1, 0}) {
        if (gauges[sel].max)
            pending.view.SetGaugeMax(sel, *gauges[sel].max);
        if (gauges[sel].progress) {
            if (sel == 0)
                pending.view.SetFileProgress(*gauges[sel].progress);
            else
                pending.view.SetTotalProgress(*gauges[sel].progress);
        }
    }
}
