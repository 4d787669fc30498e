// bench_download URL FILE: DownloadFile of URL into FILE as a run does it, on a worker thread
// with every step carried out by this (main) thread; prints "<bytes> <steps>".
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/WorkerHarness.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_download URL FILE\n");
        return 2;
    }
    GaugeView view;
    view.file.SetMaxValue(INT32_MAX);
    bool ok = false;
    const std::string error = RunOnWorker(view, [&](GFilesThread& worker) { ok = worker.DownloadFile(argv[1], argv[2], UINT64_MAX); });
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
