#pragma once
// One file from its pack, as a unit the run can call: the index fetched and read strictly, the
// old copy cut the same way, the chunks it lacks fetched as merged byte ranges (several to a
// request, from a server that sends them as parts; one at a time from one that does not), the file
// assembled under a working name and checked against the listed MD5. A file with no old copy
// (or an empty one) has nothing to reuse: its whole pack comes in one request, without the
// index, decoded as it streams and checked against the listed MD5.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/HttpSession.h"
#include "update/fetch/MemoryBudget.h"
#include "update/fetch/UpdateHosts.h"

namespace update {

struct PackFetchResult {
    uint64_t Fetched = 0;  // bytes of the index and the pack
    uint64_t Reused = 0;   // bytes of the file taken from the old copy
};

// Far above the index of any real file (32 bytes per 16 KiB chunk).
inline constexpr uint64_t MaxPackIndexSize = 64u << 20;
// The most an index of a file of at most sizeLimit bytes may take as it comes: what such a
// file's index can be (chunks::MostPackIndexBytes), and never more than MaxPackIndexSize.
uint64_t PackIndexLimit(uint64_t sizeLimit);
// Files whose archive is at most this large and that have no copy yet are small enough to have
// their whole pack asked for ahead (PackPrefetch); their pack never takes more than
// WholePackLimit of the archive's size.
inline constexpr uint64_t SmallPackArchive = 512u << 10;
inline uint64_t WholePackLimit(uint64_t archiveSize) { return 2 * archiveSize + (64u << 10); }

// A file's ranges go out in requests of several ranges each, their parts streamed into the
// assembly: a request of its own for each would cost a round trip of its own. A Range header
// of this many ranges of a pack stays near a KiB, well under the 4 to 8 KiB a server takes for
// one header line, and a file edited in more places than this is rare. Ranges of a bundle go
// the same way.
inline constexpr size_t RangesPerRequest = 48;

// Whether a refusal of a request of several ranges is the server's refusal of so many: too
// many ranges, or a header too long for it.
bool RefusesRanges(const platform::HttpResult& result);

// A pack is named by the listed digest, 32 lowercase hex digits; anything else never becomes
// part of a URL.
bool IsPackName(const std::string& digest);

// Whether path holds an old copy with chunks to reuse: a regular file, not empty. Without one
// a file's pack comes whole, and its index is never asked for.
bool HasOldCopy(const std::string& path);

// The packs folder ("<base>packs/") of the host the index-th file of a run asks first; "" when
// every host was left out.
std::string PacksFolder(const UpdateHosts& hosts, size_t index);

// packsUrl: the base URL of the packs ("http://host/updater/c4/rus/packs/"). oldPath: the
// local old copy, "" when there is none. Raises PackFetchError (naming the URL or file) on any
// failure: no index, a malformed one, a range the server does not honour, a chunk or a whole
// file that does not match. The working file is then gone; the caller takes the archive. A
// write the local disk refuses raises platform::LocalWriteError, the working file gone as well.
// progress, when given, hears the pack's bytes received so far and how many the plan fetches.
// An index that makes a file larger than sizeLimit, or that is longer than such a file's index
// can be (PackIndexLimit), is refused like a malformed one; so is one that budget, when given,
// has no room for as its bytes come. indexBytes,
// packBytes: the index's and the whole pack's bodies when they came already (prefetched),
// instead of asking for them; the index's only counts when there is an old copy, the pack's
// only when there is none. Without an old copy, progress hears the pack's announced length
// as the bytes to fetch (0 when none was announced).
using PackProgress = std::function<void(uint64_t received, uint64_t toFetch)>;
PackFetchResult FetchFromPack(platform::HttpSession& session, const std::string& packsUrl, const std::string& digest,
                              const std::string& oldPath, const std::string& workingPath,
                              const PackProgress& progress = nullptr, uint64_t sizeLimit = UINT64_MAX,
                              std::optional<std::string> indexBytes = std::nullopt,
                              std::optional<std::string> packBytes = std::nullopt, MemoryBudget* budget = nullptr);

}  // namespace update
