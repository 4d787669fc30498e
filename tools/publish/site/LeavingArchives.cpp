#include "tools/publish/site/LeavingArchives.h"

#include <algorithm>
#include <optional>

#include "platform/Files.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// Whether path lies below folder (both absolute and normal): a state file, however damaged,
// never makes the publisher remove anything outside its output.
bool IsBelow(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder);
    return !relative.empty() && !relative.is_absolute() && *relative.begin() != ".." && *relative.begin() != ".";
}

// Removes the folders that held nothing but the removed archive, up to the output folder.
void RemoveEmptyFolders(fs::path folder, const fs::path& output) {
    std::error_code error;
    while (folder != output && folder.has_relative_path() && fs::is_empty(folder, error) && !error) {
        if (!fs::remove(folder, error))
            return;
        folder = folder.parent_path();
    }
}

// The archive of listPath, a file leaving since the publish before, once the publish after no
// longer names it at all; none while it does, or when the path would lead outside output.
std::optional<fs::path> LeftArchive(const fs::path& output, const std::string& listPath, const PublishState& after) {
    if (after.Files.count(listPath) || after.Leaving.count(listPath))
        return std::nullopt;
    std::string relative = listPath;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path archive = (output / (relative + ".bz2")).lexically_normal();
    if (!IsBelow(archive, output))
        return std::nullopt;
    return archive;
}

}  // namespace

std::vector<std::string> LeftArchives(const fs::path& output, const std::set<std::string>& leavingBefore,
                                      const PublishState& after) {
    std::vector<std::string> left;
    for (const std::string& listPath : leavingBefore)
        if (const std::optional<fs::path> archive = LeftArchive(output, listPath, after);
            archive && platform::FileExists(archive->string()))
            left.push_back(listPath);
    return left;
}

std::vector<std::string> RemoveLeftArchives(const fs::path& output, const std::set<std::string>& leavingBefore,
                                            const PublishState& after) {
    std::vector<std::string> removed;
    for (const std::string& listPath : leavingBefore) {
        const std::optional<fs::path> archive = LeftArchive(output, listPath, after);
        if (!archive)
            continue;
        if (platform::RemoveFile(archive->string()))
            removed.push_back(listPath);
        RemoveEmptyFolders(archive->parent_path(), output);
    }
    return removed;
}

}  // namespace publish
