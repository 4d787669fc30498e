#pragma once
// Builds a file from its pack: the chunks the plan takes from the old copy are copied from it,
// the others come as the plan's ranges of the pack, each frame decoded with libzstd; every
// chunk's hash and then the whole file's MD5 are checked. Any fault raises PackFetchError, and
// the working file is removed: the caller falls back to the file's archive. A write the local
// disk refuses raises platform::LocalWriteError instead (the working file removed too): the
// archive would fail the same.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "data/chunks/PackIndex.h"
#include "platform/Http.h"
#include "update/fetch/PackPlan.h"

namespace update {

class PackFetchError : public std::runtime_error {
public:
    // unreachable: the host gave no answer or ran out of time (HostUnreachable), and is better
    // left alone for the rest of the run.
    explicit PackFetchError(const std::string& what, bool unreachable = false)
        : std::runtime_error(what), Unreachable(unreachable) {}
    bool Unreachable;
};

// Hands the bytes of range to sink; raises (anything) when they cannot be had.
using FetchPackRange = std::function<void(const PackRange& range, platform::HttpSink& sink)>;

// Where the bytes of a plan's ranges go as they come: Range(k) for the plan's k-th range, for
// k = 0, 1, ... in turn, gives the sink its bytes go to, good until the next call.
class PackRangeSinks {
public:
    virtual platform::HttpSink& Range(size_t k) = 0;

protected:
    ~PackRangeSinks() = default;
};

// Hands the bytes of every range of the plan to ranges, in order; raises (anything) when they
// cannot be had.
using FetchPackRanges = std::function<void(PackRangeSinks& ranges)>;

// Hands the whole pack's bytes to sink, in order; raises (anything) when they cannot be had.
using FetchWholePack = std::function<void(platform::HttpSink& sink)>;

// Builds a file from its whole pack, without its index (a file with no old copy, which has no
// chunk to reuse): the frames decoded one after another as the bytes come, the file checked
// against digest only. A pack past packLimit bytes, or one that makes more than sizeLimit bytes
// of file, is refused as it comes. Faults as for AssemblePack.
void AssembleWholePack(const FetchWholePack& fetch, uint64_t sizeLimit, uint64_t packLimit, const std::string& packName,
                       const std::string& workingPath, const std::string& digest);

// Writes workingPath; oldPath may be "" when the plan reuses nothing. packName names the pack
// (its URL) in errors. digest: the listed MD5, 32 lowercase hex digits.
void AssemblePack(const chunks::PackIndex& index, const PackPlan& plan, const std::string& oldPath,
                  const FetchPackRange& fetch, const std::string& packName, const std::string& workingPath,
                  const std::string& digest);
// The same with the ranges' bytes handed over as they come, several ranges in one call of fetch
// when they come that way (one request of many ranges). A range that fetch leaves out, or one
// it leaves short, fails as a range that does not come.
void AssemblePackStreamed(const chunks::PackIndex& index, const PackPlan& plan, const std::string& oldPath,
                          const FetchPackRanges& fetch, const std::string& packName, const std::string& workingPath,
                          const std::string& digest);

}  // namespace update
