// bench_extract ARCHIVE TARGET: ExtractFile of ARCHIVE into TARGET as a run does it (the archive
// is removed afterwards), on a worker thread with every step carried out by this (main)
// thread; prints the number of main-thread steps and the process's peak memory in KiB.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/WorkerHarness.h"

namespace {

// The resident high-water mark (Linux); 0 when unknown.
long PeakKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::atol(line + 6);
    }
    std::fclose(status);
    return kib;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_extract ARCHIVE TARGET\n");
        return 2;
    }
    GaugeView view;
    const std::string error = RunOnWorker(view, [&](GFilesThread& worker) { worker.ExtractFile(argv[1], argv[2]); });
    if (!error.empty()) {
        std::fprintf(stderr, "bench_extract: %s\n", error.c_str());
        return 1;
    }
    std::printf("%ld %ld\n", view.Steps, PeakKiB());
    return 0;
}
