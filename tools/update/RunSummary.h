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
    // From a site with packs: what the files' old copies gave, and files whose pack failed.
    bool UsedPacks = false;
    uint64_t BytesReused = 0;
    uint32_t FellBack = 0;
};

// "12 files updated, 80.0 MiB downloaded in 38 s" (with packs: "12 files updated in 38 s: " and
// TransfersLine), "Everything is up to date", or the failure and its first reason.
std::string SummaryLine(const RunEnd& end);

// What torvane-update prints on stderr at the end, each failure once: why the run stopped, or
// each file or request that failed (none that the list's refusal names already), why the list
// was refused, an interruption. told: the last line (SummaryLine) is on the same terminal, and
// what it says is left out.
std::vector<std::string> ErrorLines(const RunEnd& end, bool told);

// The list's refusal as the run gave it, unless its signature was missing on the server (a 404
// among reasons): then that the site is not signed. keyGiven: the key came from --public-key.
std::string NotSignedRefusal(const std::string& refused, const std::vector<std::string>& reasons, bool keyGiven);

// "8.0 MiB downloaded, 240.0 MiB reused from local files, 0 files fell back to archives".
std::string TransfersLine(uint64_t downloaded, uint64_t reused, uint32_t fellBack);

// "0.4 s", "38 s", "1:05": seconds as a person reads them after a run.
std::string FormatTaken(double seconds);
