#pragma once
// verify's checks of one pack, as a launcher would use it: the index reads, every frame
// decodes to its chunk's length and hash, and the chunks together are the listed file.
#include <atomic>
#include <cstdint>
#include <string>

namespace publish {

class SiteReader;

// "" when packs/<digest>.idx and packs/<digest>.zst hold the file of that digest; otherwise
// the problem, naming the file. Bytes read are added to bytesRead.
std::string CheckPack(const SiteReader& site, const std::string& digest, std::atomic<uint64_t>& bytesRead);

}  // namespace publish
