#pragma once
// What the benchmarks of single worker operations share: a view that does with the steps what
// the window does, minus the drawing, and a way to run one operation on a worker thread while
// this (main) thread carries out its steps, as in a real run.
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "update/view/Gauge.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"

class GaugeView : public UpdateView {
public:
    void ShowStatus(const std::string&) override { ++Steps; }
    void SetGaugeMax(int32_t sel, int32_t value) override { ++Steps; (sel == 0 ? file : total).SetMaxValue(value); }
    void SetFileProgress(int32_t value) override { ++Steps; file.SetProgress(value); }
    void SetTotalProgress(int32_t value) override { ++Steps; total.SetProgress(value); }
    void UpdateRevision(const std::string&) override { ++Steps; }
    void LockButtons() override { ++Steps; }
    void UnlockButtons() override { ++Steps; }
    long Steps = 0;
    GaugeModel file, total;
};

// Runs operation(worker) on a thread of its own; returns the error it raised, "" when none.
inline std::string RunOnWorker(GaugeView& view, const std::function<void(GFilesThread&)>& operation) {
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    bool done = false;
    std::string error;
    std::thread thread([&] {
        try {
            operation(worker);
        } catch (const std::exception& e) {
            error = e.what();
        }
        mailbox.Synchronize([&] { done = true; });
    });
    mailbox.RunUntil([&] { return done; });
    thread.join();
    return error;
}
