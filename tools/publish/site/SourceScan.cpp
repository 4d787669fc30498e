/*
 * Walks the source client and sorts every entry into one of three bins. Files the list can carry
 * go to Files, names the launcher cannot take go to Refused, and notes on links, devices or
 * URL-unsafe names go to Warnings. Folders or files that are excluded are dropped at the walk. The
 * three vectors are sorted at the end, so the result does not depend on the order of the walk.
 */
#include "tools/publish/site/SourceScan.h"

#include <algorithm>

#include "platform/FolderWalk.h"
#include "tools/publish/site/Glob.h"
#include "tools/publish/site/SourceNames.h"

namespace publish {

SourceScan ScanSource(const std::string& root, const std::vector<std::string>& excludes,
                      const std::vector<std::string>& skip) {
    SourceScan scan;
    platform::WalkFolder(root, [&](const platform::FolderEntry& entry) {
        const std::string& relative = entry.Relative;
        // Entries in skip must match the "/"-separated relative path exactly, while excludes are
        // glob patterns tried against that same path.
        const bool excluded = std::find(skip.begin(), skip.end(), relative) != skip.end() ||
            std::any_of(excludes.begin(), excludes.end(), [&](const std::string& p) { return MatchGlob(p, relative); });
        // An excluded folder is left out with everything in it.
        if (entry.IsFolder || excluded)
            return !excluded;
        if (!entry.IsRegular) {
            scan.Warnings.push_back(relative + ": not a regular file, left out");
            return true;
        }
        // A refused file goes only to Refused, never to Files, so it cannot reach the list.
        const std::string refusal = RefusalReason(relative);
        if (!refusal.empty()) {
            scan.Refused.push_back(relative + ": " + refusal);
            return true;
        }
        const std::string warning = UrlWarning(relative);
        if (!warning.empty())
            scan.Warnings.push_back(relative + ": " + warning + "; the launcher puts names into URLs as they are, "
                                    "so some servers and proxies will not serve it");
        scan.Files.push_back(SourceFile{relative, entry.Size});
        return true;
    });
    std::sort(scan.Refused.begin(), scan.Refused.end());
    std::sort(scan.Warnings.begin(), scan.Warnings.end());
    // Files are ordered by Relative, as SourceScan promises, whatever order the walk gave them.
    std::sort(scan.Files.begin(), scan.Files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.Relative < b.Relative; });
    return scan;
}

}  // namespace publish
