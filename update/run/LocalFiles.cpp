#include "update/run/LocalFiles.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "data/md5.h"
#include "platform/Files.h"
#include "platform/NewFile.h"

std::string ListPathKey(const std::string& listPath) {
    std::string key = listPath;
    for (char& c : key)
        c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

LocalFiles::LocalFiles(std::string gameDir, std::optional<std::vector<ListEntry>> table,
                       const std::vector<ListedFile>& listed)
    : gameDir_(std::move(gameDir)), table_(std::move(table)) {
    std::set<std::string> listedKeys;
    std::map<std::string, std::set<std::string>> pathsOf;  // digest, keys of the paths listing it
    for (const ListedFile& file : listed) {
        const std::string key = ListPathKey(file.Path);
        listedKeys.insert(key);
        std::set<std::string>& paths = pathsOf[file.Digest];
        paths.insert(key);
        if (paths.size() > 1)
            mayHave_.insert(file.Digest);
    }
    if (!table_)
        return;
    for (const ListEntry& entry : *table_) {
        if (listedKeys.count(ListPathKey(entry.Path)) != 0)
            continue;
        dropped_.push_back(entry);
        mayHave_.insert(entry.Digest);
        droppedByDigest_.emplace(entry.Digest, Candidate{entry.Path, std::nullopt});
    }
}

bool LocalFiles::MayHave(const std::string& digest) const { return mayHave_.count(digest) != 0; }

void LocalFiles::UpToDate(const std::string& path, const std::string& digest) {
    if (mayHave_.count(digest) != 0)
        upToDate_.emplace(digest, path);
}

std::string LocalFiles::Source(const std::string& digest, const std::string& path) {
    const std::string key = ListPathKey(path);
    const auto found = upToDate_.equal_range(digest);
    for (auto it = found.first; it != found.second; ++it)
        if (ListPathKey(it->second) != key)
            return it->second;
    const auto candidates = droppedByDigest_.equal_range(digest);
    for (auto it = candidates.first; it != candidates.second; ++it) {
        Candidate& candidate = it->second;
        if (!candidate.Unchanged) {
            // A local read, once: a link or anything but a regular file is never taken.
            const std::string local = gameDir_ + platform::LocalPath(candidate.Path);
            bool unchanged = false;
            try {
                if (platform::KindOfEntry(local) == platform::EntryKind::RegularFile) {
                    const std::optional<TDigest> now = RegularFileDigest(local);
                    unchanged = now && DigestToHex(*now) == digest;
                }
            } catch (const std::exception&) {
                // Not to be looked at: not to be copied from either.
            }
            candidate.Unchanged = unchanged;
        }
        if (*candidate.Unchanged)
            return candidate.Path;
    }
    return "";
}
