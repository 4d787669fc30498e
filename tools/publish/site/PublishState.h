#pragma once
// What the last publish left in the output folder, so that the next one compresses only what
// changed. Kept in the output folder as StateFileName.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace publish {

inline const char* const StateFileName = ".torvane-publish-state";

class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PublishedFile {
    std::string Digest;        // of the source file the archive was made from
    uint64_t ArchiveSize = 0;  // of its archive
    std::string ArchiveDigest; // of its archive; "" when not known (a state of the first form)
};

// The publish before the last change of the list, which revert puts back.
struct EarlierPublish {
    int32_t Rev = 0;
    std::string ListDigest;
    std::map<std::string, PublishedFile> Files;
    std::vector<std::string> Lines;  // its list text, one line each, without CR LF
};

struct PublishState {
    int32_t Rev = 0;              // 0: nothing published yet
    std::string ListDigest;       // of the list text apart from its revision
    // Keyed by list path ("\" between folders); the "self" program is one of them.
    std::map<std::string, PublishedFile> Files;
    // List paths of files that left the client at that publish: their archives stay until the
    // next one, for players whose run began on the list before.
    std::set<std::string> Leaving;
    std::vector<std::string> Lines;        // the list text as published; empty in older states
    std::optional<EarlierPublish> Earlier; // kept from the first change of the list on
    // Whether that publish wrote packs (packs/<digest>.zst and .idx of its files' digests).
    bool Packs = false;
    // The digests of the bundle indexes that publish wrote (packs/<digest>.tvbi), of the packs'
    // bundles and of the index bundles; "" for none.
    std::string Bundles;
    std::string IndexBundles;
};

// The folder in the output where the archives an earlier publish needs and the current list
// does not name are kept: "<digest of the file>.bz2".
inline const char* const EarlierFolderName = ".torvane-publish-earlier";

// A missing file gives the empty state; a damaged one raises StateError naming it. Every path
// in it must pass the launcher's names rule: the publisher removes archives by these paths.
PublishState LoadPublishState(const std::string& path);
// Replaces the file in one step.
void SavePublishState(const std::string& path, const PublishState& state);

}  // namespace publish
