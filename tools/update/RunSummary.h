#pragma once
// The line a run of torvane-update ends on: what it came to, in a few words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RunEnd {
    size_t FilesUpdated = 0;
    uint64_t BytesDownloaded = 0;
    double Seconds = 0;
    std::string Status;                 // the run's final status
    std::string FatalError;             // why the run stopped short, if it did
    std::string ListRefused;            // why the list was not used, if it was not
    std::vector<std::string> Reasons;   // why files or requests failed
    bool Interrupted = false;
};

// "12 files updated, 80.0 MiB downloaded in 38 s", "Everything is up to date", or the failure
// and its first reason.
std::string SummaryLine(const RunEnd& end);

// "0.4 s", "38 s", "1:05": seconds as a person reads them after a run.
std::string FormatTaken(double seconds);
