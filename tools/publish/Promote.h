#pragma once
// Puts a publish made into a staging folder (and tried there) onto the served folder, in the
// order a publish writes: every archive first, each under a temporary name and renamed into
// place, then the signature and the list by renames.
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
// is unsigned and live's is signed, or when its revision is lower than live's (launchers that
// took live's list would refuse it).
PromoteSummary Promote(const std::string& staging, const std::string& live);

}  // namespace publish
