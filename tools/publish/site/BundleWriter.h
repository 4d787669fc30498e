#pragma once
// Bundles of small packs: the packs under chunks::PublishedBundlePack laid one after another, in
// list order, into files of about chunks::BundleTargetSize (packs/<sha256>.tvb), and one index
// of them all (packs/<sha256>.tvbi) that the list names ("Bundles|<sha256>"). A launcher that
// needs many small files asks for a few ranges of a bundle instead of a pack each. Index bundles
// are the same for the pack indexes under chunks::PublishedBundledIndex ("IndexBundles|"), for
// a launcher that patches many files of an old copy. Every file is named by its digest and
// never changes: one already there is kept as it is.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "data/chunks/BundleIndex.h"

namespace publish {

class ArchivesAside;

struct BundlesWritten {
    // "" when fewer than chunks::BundleWorthFiles members are small enough: no bundles, no
    // index, no setting.
    std::string IndexDigest;
    size_t Bundles = 0;
    size_t Members = 0;
    size_t Written = 0;        // bundles and index made afresh
    uint64_t Bytes = 0;        // of every bundle and the index
    std::set<std::string> Names;  // their file names under packs/
};

// digests: the listed files' MD5s in list order (each pack, packs/<md5>.zst with its .idx, is
// complete); set: whether their packs or their indexes are bundled. New files are left at
// "<name>.part" for aside to move into place with the archives, before the list. Throws,
// naming the file, when a pack or an index cannot be read.
BundlesWritten WriteBundles(const std::vector<std::string>& digests, const std::string& packsFolder,
                            ArchivesAside& aside, chunks::BundleSet set = chunks::BundleSet::Packs);

// The names of the index indexDigest and of the bundles it lists, as they lie in packsFolder;
// false when it is not there or does not read.
bool BundleNamesOf(const std::string& packsFolder, const std::string& indexDigest, std::set<std::string>& names);

// Removes the bundles and bundle indexes (and their working files) not named in keep; returns
// how many went. Nothing but "<64 lowercase hex digits>.tvb", ".tvbi" and their ".part" files
// is touched.
size_t RemoveBundlesExcept(const std::string& packsFolder, const std::set<std::string>& keep);

}  // namespace publish
