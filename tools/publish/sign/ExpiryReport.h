#pragma once
// Keeps a signed list's expiry in sight: what the signature in an output folder says, printed
// after a publish, and a warning when a list that expired is followed by one that never does.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace publish {

// The expiry (Unix seconds) the signature of output's files.lst.bz2 names; none when there is
// no signature, it names none, or it cannot be read.
std::optional<int64_t> ServedExpiry(const std::string& output);

// After a publish into output: "files.lst.bz2 expires <UTC>" on out when its signature names an
// expiry; a warning on err when the list had one before (expiredBefore) and has none now.
void ReportExpiry(const std::string& output, const std::optional<int64_t>& expiryBefore, std::FILE* out, std::FILE* err);

}  // namespace publish
