// bench_download URL FILE: DownloadFile of URL into FILE as a run does it, on a worker thread
// with every step carried out by this (main) thread; prints "<bytes> <steps>".
#include <cstdio>
#include <string>
#include <thread>

#include "update/Gauge.h"
#include "update/GetFilesThr.h"
#include "update/QueuedMailbox.h"

namespace {

// What the window does with the steps, without drawing.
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_download URL FILE\n");
        return 2;
    }
    GaugeView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    view.file.SetMaxValue(INT32_MAX);
    bool ok = false, done = false;
    std::string error;
    std::thread thread([&] {
        try {
            ok = worker.DownloadFile(argv[1], argv[2]);
        } catch (const std::exception& e) {
            error = e.what();
        }
        mailbox.Synchronize([&] { done = true; });
    });
    mailbox.RunUntil([&] { return done; });
    thread.join();
    if (!error.empty() || !ok) {
        std::fprintf(stderr, "bench_download: %s\n", error.empty() ? "download failed" : error.c_str());
        return 1;
    }
    std::FILE* file = std::fopen(argv[2], "rb");
    long long bytes = -1;
    if (file) {
        std::fseek(file, 0, SEEK_END);
        bytes = std::ftell(file);
        std::fclose(file);
    }
    std::printf("%lld %ld\n", bytes, view.Steps);
    return 0;
}
