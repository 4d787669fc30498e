/*
 * Walks the source folder recursively and sorts each entry into files to publish, refused names
 * and warnings. A path is left out silently when it equals an entry of skip or matches an exclude
 * glob, and an excluded folder is not descended into. Non-regular files become warnings, names
 * RefusalReason rejects become refusals, and names with a URL warning are still published. A read
 * or size error throws IoError; all three lists are sorted so the output does not depend on
 * directory order.
 */
#include "tools/publish/SourceScan.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/Error.h"
#include "tools/publish/Glob.h"
#include "tools/publish/SourceNames.h"

namespace fs = std::filesystem;

namespace publish {

SourceScan ScanSource(const std::string& root, const std::vector<std::string>& excludes,
                      const std::vector<std::string>& skip) {
    SourceScan scan;
    std::error_code error;
    fs::recursive_directory_iterator it(root, error), end;
    if (error)
        throw platform::IoError("cannot read the folder " + root + " (" + error.message() + ")");
    for (; it != end; it.increment(error)) {
        if (error)
            throw platform::IoError("cannot read the folder " + root + " (" + error.message() + ")");
        // generic_string gives "/" separators, the form the skip entries, the globs and
        // RefusalReason match against.
        const std::string relative = fs::relative(it->path(), root).generic_string();
        const bool excluded = std::find(skip.begin(), skip.end(), relative) != skip.end() ||
            std::any_of(excludes.begin(), excludes.end(), [&](const std::string& p) { return MatchGlob(p, relative); });
        if (it->is_directory(error)) {
            // An excluded folder is left out with everything in it.
            if (excluded)
                it.disable_recursion_pending();
            // Folders themselves never appear in any list; only their files do.
            continue;
        }
        if (excluded)
            continue;
        if (!it->is_regular_file(error)) {
            scan.Warnings.push_back(relative + ": not a regular file, left out");
            continue;
        }
        const std::string refusal = RefusalReason(relative);
        if (!refusal.empty()) {
            scan.Refused.push_back(relative + ": " + refusal);
            continue;
        }
        const std::string warning = UrlWarning(relative);
        if (!warning.empty())
            scan.Warnings.push_back(relative + ": " + warning + "; the launcher puts names into URLs as they are, "
                                    "so some servers and proxies will not serve it");
        // The size is taken at scan time; a file changed afterwards keeps this size here.
        const uint64_t size = it->file_size(error);
        if (error)
            throw platform::IoError("cannot read the size of " + it->path().string() + " (" + error.message() + ")");
        scan.Files.push_back(SourceFile{relative, size});
    }
    // Sorted by whole string, so Refused and Warnings come out in path order since each starts
    // with its path.
    std::sort(scan.Refused.begin(), scan.Refused.end());
    std::sort(scan.Warnings.begin(), scan.Warnings.end());
    std::sort(scan.Files.begin(), scan.Files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.Relative < b.Relative; });
    return scan;
}

}  // namespace publish
