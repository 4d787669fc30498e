#pragma once
// verify's checks of the bundles a list names, as a launcher would use them: the index has the
// digest the list gives it and reads strictly, every bundle is there with its digest, and every
// member is its file's pack, decoding to the listed MD5; or, in index bundles, byte for byte
// its file's pack index.
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "data/chunks/BundleIndex.h"

namespace publish {

class SiteReader;

// The problems found (each "packs/<name>: why"), in the index's order; none when everything
// matches. listed: the listed files' MD5s. Bytes read are added to bytesRead; bundles: how many
// were checked; set: what the bundles hold.
std::vector<std::string> CheckBundles(const SiteReader& site, const std::string& indexDigest,
                                      const std::set<std::string>& listed, std::atomic<uint64_t>& bytesRead,
                                      size_t& bundles, chunks::BundleSet set = chunks::BundleSet::Packs);

}  // namespace publish
