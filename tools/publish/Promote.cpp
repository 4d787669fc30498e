/*
 * Copies a finished staging publish onto the live folder. Promote first refuses when staging holds
 * no publish, would drop a signature, or would lower the revision. It then copies each published
 * file whose bytes differ, leaving an existing live index.html alone, and after that writes the
 * list under a ".part" name, copies the signature and renames the list into place. Last it writes
 * live's state from staging's revision, digest, files and lines, gathering Leaving from both
 * folders, removes archives that left earlier and prunes kept archives.
 */
#include "tools/publish/Promote.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/ScopedRemove.h"
#include "tools/publish/ArchiveWriter.h"
#include "tools/publish/EarlierArchives.h"
#include "tools/publish/LeavingArchives.h"
#include "tools/publish/PublishState.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

const char List[] = "files.lst.bz2";
const char Signature[] = "files.lst.bz2.minisig";

bool EndsWith(const std::string& text, const std::string& end) {
    // False whenever end is longer than text; an equal string counts as ending with itself.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the staging publish is, apart from its list, its state and its working files.
std::vector<fs::path> PublishedFiles(const fs::path& staging) {
    std::vector<fs::path> files;
    // Entries are compared by path relative to staging, so the list, signature and state are
    // skipped only at the top level.
    for (auto entry = fs::recursive_directory_iterator(staging); entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path relative = entry->path().lexically_relative(staging);
        const std::string name = entry->path().filename().string();
        if (entry->is_directory()) {
            // The folder of kept archives is not descended into, so nothing inside it is ever
            // promoted.
            if (relative == EarlierFolderName)
                entry.disable_recursion_pending();
            continue;
        }
        // Symbolic links and other non-regular entries are left out, as are ".part" and ".signing"
        // leftovers at any depth.
        if (!entry->is_regular_file() || relative == List || relative == Signature || relative == StateFileName ||
            EndsWith(name, ".part") || EndsWith(name, ".signing"))
            continue;
        files.push_back(relative);
    }
    return files;
}

bool SameBytes(const std::string& a, const std::string& b) {
    std::error_code error;
    // Sizes are compared first, so both files are digested only when their sizes agree; a missing
    // target is never the same.
    return platform::FileExists(b) && fs::file_size(a, error) == fs::file_size(b, error) && !error &&
           DigestFile(a, nullptr) == DigestFile(b, nullptr);
}

}  // namespace

PromoteSummary Promote(const std::string& stagingFolder, const std::string& liveFolder) {
    // Made absolute and normal so staging / relative and live / relative build comparable paths.
    const fs::path staging = fs::absolute(stagingFolder).lexically_normal();
    const fs::path live = fs::absolute(liveFolder).lexically_normal();
    const PublishState stagingState = LoadPublishState((staging / StateFileName).string());
    // Revision 0 means no state was loaded; a state without a list is not a publish either.
    if (stagingState.Rev == 0 || !platform::FileExists((staging / List).string()))
        throw std::runtime_error(staging.string() + " holds no publish (no " + List + " and " + StateFileName + ")");
    const std::string liveStatePath = (live / StateFileName).string();
    const PublishState liveState = LoadPublishState(liveStatePath);
    const bool signedStaging = platform::FileExists((staging / Signature).string());
    // Both refusals come before anything is written to live.
    if (!signedStaging && platform::FileExists((live / Signature).string()))
        throw std::runtime_error((live / List).string() + " is signed and " + (staging / List).string() +
                                 " is not: launchers built with the key would refuse it; publish the staging folder "
                                 "with --sign");
    // An equal revision is accepted, so promoting the same staging twice works.
    if (stagingState.Rev < liveState.Rev)
        throw std::runtime_error((staging / List).string() + " is revision " + std::to_string(stagingState.Rev) +
                                 ", lower than " + (live / List).string() + "'s " + std::to_string(liveState.Rev) +
                                 ": launchers that took that one would refuse it");

    PromoteSummary summary;
    summary.Rev = stagingState.Rev;
    // Live is created when it does not exist yet.
    platform::ForceDirectories(live.string());
    for (const fs::path& relative : PublishedFiles(staging)) {
        const std::string from = (staging / relative).string(), to = (live / relative).string();
        // The news page is the operator's in each folder, as a publish leaves it.
        if (relative == "index.html" && platform::FileExists(to))
            continue;
        // Files with the same bytes are counted but not rewritten.
        if (SameBytes(from, to)) {
            ++summary.Unchanged;
            continue;
        }
        // Parent folders of a nested file are created first.
        platform::ForceDirectories(platform::ParentDirectory(to));
        CopyReplacing(from, to);
        ++summary.Copied;
    }

    // The signature and the list last, each complete under a temporary name, then one rename
    // right after the other, as a publish does.
    const std::string liveList = (live / List).string(), liveSignature = (live / Signature).string();
    // The ".part" suffix is one PublishedFiles skips, so a pending list left by a failed run is
    // never promoted itself.
    const std::string pendingList = liveList + ".part";
    ScopedRemove removePending;
    removePending.Arm(pendingList);
    std::error_code error;
    // overwrite_existing lets a ".part" left behind by an earlier failed run be replaced.
    fs::copy_file(staging / List, pendingList, fs::copy_options::overwrite_existing, error);
    if (error)
        throw platform::IoError("cannot copy " + (staging / List).string() + " to " + pendingList + ": " + error.message());
    if (signedStaging)
        CopyReplacing((staging / Signature).string(), liveSignature);
    platform::ReplaceFile(pendingList, liveList);
    removePending.Release();
    // The list, plus the signature when there is one.
    summary.Copied += signedStaging ? 2 : 1;

    // LIVE's state says what it now serves; revert works on the staging folder.
    PublishState after;
    after.Rev = stagingState.Rev;
    after.ListDigest = stagingState.ListDigest;
    after.Files = stagingState.Files;
    after.Lines = stagingState.Lines;
    // Files live listed that staging no longer does are leaving: live listing a and b with staging
    // listing b and c makes a leaving.
    for (const auto& entry : liveState.Files)
        if (!after.Files.count(entry.first))
            after.Leaving.insert(entry.first);
    // Staging's own leaving files carry over unless staging lists them again.
    for (const std::string& listPath : stagingState.Leaving)
        if (!after.Files.count(listPath))
            after.Leaving.insert(listPath);
    // Only archives live already marked as leaving go now, so a file gone from the list loses its
    // archive one promote later.
    summary.Removed = RemoveLeftArchives(live, liveState.Leaving, after).size();
    SavePublishState(liveStatePath, after);
    // Archives kept for a revert of LIVE's own publishes: revert works on the staging folder now.
    PruneKeptArchives(live.string(), after);
    return summary;
}

}  // namespace publish
