#pragma once
// The text of the update list "files.lst" as the launcher reads it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/publish/site/PublishConfig.h"

namespace publish {

struct ListedFile {
    std::string Path;        // "\" between folders
    std::string Digest;      // lowercase MD5 of the file
    uint64_t ArchiveSize;    // the launcher's file gauge runs up to it while the archive downloads
};

// The sections "settings", "hosts", "self", "files_critical" and "files_normal", each line
// ended by CR LF. An empty section is written as its two marker lines (it reads as "FAIL").
// packs: "settings" says "Packs|1" (launchers that do not know the key never look it up);
// config.Prune: "Prune|1", launchers remove the files the list drops. bundles: the digest of
// the bundle index (packs/<digest>.tvbi), "Bundles|<digest>" when not ""; indexBundles: that of
// the index bundles' index, "IndexBundles|<digest>" when not "".
std::string BuildListText(int32_t rev, const PublishConfig& config, const std::optional<ListedFile>& self,
                          const std::vector<ListedFile>& critical, const std::vector<ListedFile>& normal,
                          bool packs = false, const std::string& bundles = "", const std::string& indexBundles = "");

}  // namespace publish
