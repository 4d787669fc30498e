#pragma once
// Puts a publish made into a staging folder (and tried there) onto the served folder, in the
// order a publish writes: every archive first, each under a temporary name and renamed into
// place, then the signature and the list by renames. Only what the staging publish wrote is
// copied, as its state records it: the archives, the packs, the news page, the signature and the
// list; nothing else a staging folder holds ever reaches the served one.
#include <cstdint>
#include <string>
#include <vector>

namespace publish {

struct PromoteSummary {
    size_t Copied = 0;     // files written into LIVE (a dry run: that would be)
    size_t Unchanged = 0;  // files LIVE already held with the same bytes
    size_t Removed = 0;    // archives of files that had left LIVE's list the time before
    int32_t Rev = 0;
    // LIVE serves this very publish already (same revision, list and signature): nothing done.
    bool AlreadyLive = false;
    // A dry run: one line per file, "write PATH" or "remove PATH", in the order promote would go.
    std::vector<std::string> Plan;
};

// std::runtime_error, before anything is written, when staging holds no publish, when its list
// is unsigned and live's is signed, when its revision is lower than live's (launchers that
// took live's list would refuse it), or equal to it with another list (launchers that took
// live's would not look at its files again), when a symbolic link lies among staging's own
// entries or on the way to anything it would copy, when a file its state names is missing, or
// when live's kept-archives folder is damaged (EarlierArchives.h). Every message says what to
// do next. dryRun: every check, then only Plan; nothing is written.
PromoteSummary Promote(const std::string& staging, const std::string& live, bool dryRun = false);

}  // namespace publish
