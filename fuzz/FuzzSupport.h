#pragma once
// What the fuzz targets share: a scratch folder, whole-file reads and writes, a worker whose
// main-thread steps run in place, and the check that turns a broken property into a finding.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "update/view/Mailbox.h"
#include "update/view/UpdateView.h"

namespace fuzz_support {

// A folder of this process, emptied when the process ends.
const std::string& ScratchDir();

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// An empty folder of that path, whatever was there.
void ResetFolder(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& path);

// A broken property: prints what and aborts, so libFuzzer keeps the input as a reproducer.
[[noreturn]] void Fail(const std::string& what);
inline void Require(bool holds, const std::string& what) {
    if (!holds)
        Fail(what);
}

// Bytes shown with escapes, for messages.
std::string Quote(const std::string& bytes);

// The worker's steps run at once on the calling thread; the view ignores them.
class InlineMailbox : public Mailbox {
public:
    void Synchronize(const std::function<void()>& step) override { step(); }
};

class IgnoringView : public UpdateView {
public:
    void ShowStatus(const std::string&) override {}
    void SetGaugeMax(int32_t, int32_t) override {}
    void SetFileProgress(int32_t) override {}
    void SetTotalProgress(int32_t) override {}
    void UpdateRevision(const std::string&) override {}
    void LockButtons() override {}
    void UnlockButtons() override {}
};

}  // namespace fuzz_support
