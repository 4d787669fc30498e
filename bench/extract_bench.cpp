// bench_extract ARCHIVE TARGET: ExtractFile of ARCHIVE into TARGET as a run does it (the archive
// is removed afterwards), on a worker thread with every step carried out by this (main)
// thread; prints the number of main-thread steps.
#include <cstdio>
#include <string>

#include "bench/WorkerHarness.h"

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
    std::printf("%ld\n", view.Steps);
    return 0;
}
