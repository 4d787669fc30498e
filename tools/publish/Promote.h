#pragma once
// Puts a publish made into a staging folder (and tried there) onto the served folder, in the
// order a publish writes: every archive first, each under a temporary name and renamed into
// place, then the signature and the list by renames. Only what the staging publish wrote is
// copied, as its state records it: the archives, the packs, the news page, the signature and the
// list; nothing else a staging folder holds ever reaches the served one.
#include <cstdint>
#include <string>

namespace publish {

struct PromoteSummary {
    size_t Copied = 0;     // files written into LIVE
    size_t Unchanged = 0;  // files LIVE already held with the same bytes
    size_t Removed = 0;    // archives of files that had left LIVE's list the time before
    int32_t Rev = 0;
};

// std::runtime_error, before anything is written, when staging holds no publish, when its list
// is unsigned and live's is signed, when its revision is lower than live's (launchers that
// took live's list would refuse it), when a symbolic link lies among staging's own entries or on
// the way to anything it would copy, when a file its state names is missing, or when live's
// kept-archives folder is damaged (EarlierArchives.h).
PromoteSummary Promote(const std::string& staging, const std::string& live);

}  // namespace publish
