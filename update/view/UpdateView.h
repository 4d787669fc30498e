#pragma once
// What carries out the worker's main-thread steps: the launcher window, the terminal of the
// headless tool, or a recorder in the tests. Calls come through the run's Mailbox, one at a
// time: on the window's thread for the launcher, on the sending thread for the headless tool.
#include <cstdint>
#include <string>

class UpdateView {
public:
    virtual ~UpdateView() = default;

    virtual void ShowStatus(const std::string& status) = 0;
    // gaugeSel 0: the file gauge, 1: the total gauge.
    virtual void SetGaugeMax(int32_t gaugeSel, int32_t value) = 0;
    virtual void SetFileProgress(int32_t value) = 0;
    virtual void SetTotalProgress(int32_t value) = 0;
    virtual void UpdateRevision(const std::string& revision) = 0;
    virtual void LockButtons() = 0;
    virtual void UnlockButtons() = 0;
    // Once a run knows what it must download: the queued files' listed sizes added up. The window
    // shows no byte counts and ignores it.
    virtual void QueueBytes(uint64_t bytes) { (void)bytes; }
    // With every status: why the run failed, in a few words, while the status is "Update
    // Failed"; empty otherwise. Views with room for no second line ignore it.
    virtual void ShowReason(const std::string& reason) { (void)reason; }
};
