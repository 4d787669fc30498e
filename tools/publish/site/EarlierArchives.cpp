/*
 * Keeps copies of archives under the output's EarlierFolderName, named by the digest of the file
 * they hold, and later prunes the ones the earlier publish no longer needs. KeepArchive accepts
 * only a bare 32-hex digest as the name and checks the folder first. It returns early when a copy
 * is already kept and otherwise verifies the archive's own digest. It then creates the folder
 * through a rename and copies through a part file of its own. PruneKeptArchives works out which
 * earlier digests the current state drops or changes and deletes every other entry.
 */
#include "tools/publish/site/EarlierArchives.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

#include "data/md5.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "tools/publish/site/ArchiveWriter.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// Like everything a publish adds to the output, the folder appears by a rename; the threads
// that keep archives create it one at a time.
void MakeKeptFolder(const std::string& folder) {
    // One mutex for the whole process: a second thread that waits here then finds the folder made
    // and returns, instead of clearing and renaming the same part folder.
    static std::mutex making;
    const std::lock_guard<std::mutex> lock(making);
    if (platform::DirectoryExists(folder))
        return;
    const std::string part = folder + ".part";
    std::error_code error;
    // A part folder left by an interrupted run is cleared first; the rename below resets error
    // when it succeeds.
    fs::remove_all(part, error);
    platform::ForceDirectories(part);
    fs::rename(part, folder, error);
    if (error)
        throw platform::IoError("cannot rename " + part + " to " + folder + ": " + error.message());
}

}  // namespace

std::string KeptArchivePath(const std::string& output, const std::string& digest) {
    return (fs::path(output) / EarlierFolderName / (digest + ".bz2")).string();
}

void CheckKeptFolder(const std::string& output) {
    const fs::path folder = fs::path(output) / EarlierFolderName;
    std::error_code error;
    // symlink_status does not follow a link, so a link is reported as a link and not as its
    // target; a missing folder is fine even though error is set.
    const fs::file_status status = fs::symlink_status(folder, error);
    if (status.type() == fs::file_type::not_found)
        return;
    if (error)
        throw platform::IoError("cannot look at " + folder.string() + ": " + error.message());
    // Followed, a link would have the publisher delete or overwrite whatever it points to.
    if (status.type() == fs::file_type::symlink)
        throw std::runtime_error(folder.string() + " is a symbolic link; the publisher keeps archives for revert in a "
                                 "folder of its own there and never follows a link. Remove the link (what it points to "
                                 "was not touched) and run again");
    if (status.type() != fs::file_type::directory)
        throw std::runtime_error(folder.string() + " is not a folder; the publisher keeps archives for revert in a "
                                 "folder of its own there. Remove it and run again");
}

void CopyReplacing(const std::string& from, const std::string& to, const std::string& part) {
    std::error_code error;
    // A part file from an earlier failed try is overwritten rather than making the copy fail.
    fs::copy_file(from, part, fs::copy_options::overwrite_existing, error);
    if (error) {
        platform::RemoveFile(part);
        throw platform::IoError("cannot copy " + from + " to " + part + ": " + error.message());
    }
    try {
        platform::ReplaceFile(part, to);
    } catch (...) {
        platform::RemoveFile(part);
        throw;
    }
}

bool KeepArchive(const std::string& output, const std::string& archive, const std::string& digest,
                 const std::string& archiveDigest) {
    // The name comes from the state: only a digest may make it, never a path.
    if (digest.size() != 32 || digest.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    CheckKeptFolder(output);
    const std::string kept = KeptArchivePath(output, digest);
    // Returns true before the archive is even looked at, so a missing or changed archive does not
    // matter once a copy is kept.
    if (platform::FileExists(kept))
        return true;
    // An empty archiveDigest leaves nothing to compare against, so nothing is kept.
    if (archiveDigest.empty() || !platform::FileExists(archive) || DigestFile(archive, nullptr) != archiveDigest)
        return false;
    MakeKeptFolder(platform::ParentDirectory(kept));
    // Two files of one content may be kept at once, on two threads: each copies under its own name.
    CopyReplacing(archive, kept, kept + "." + BytesDigestHex(archive) + ".part");
    return true;
}

void PruneKeptArchives(const std::string& output, const PublishState& state) {
    CheckKeptFolder(output);
    const fs::path folder = fs::path(output) / EarlierFolderName;
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return;
    // Only earlier files whose list path is gone from the current state, or now has another
    // digest, need their archive; for example, earlier a.dll with digest X and current a.dll with
    // X adds nothing.
    std::set<std::string> needed;
    if (state.Earlier)
        for (const auto& [listPath, file] : state.Earlier->Files) {
            const auto now = state.Files.find(listPath);
            if (now == state.Files.end() || now->second.Digest != file.Digest)
                needed.insert(file.Digest + ".bz2");
        }
    // Every entry not in needed goes, including the "<digest>.bz2.<hex>.part" files left by
    // interrupted copies; when listing fails, the loop sees no entries.
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (!needed.count(entry.path().filename().string()))
            platform::RemoveFile(entry.path().string());
    // The folder itself goes only when it is empty and that check did not fail.
    if (fs::is_empty(folder, error) && !error)
        fs::remove(folder, error);
}

}  // namespace publish
