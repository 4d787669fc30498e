#include "tools/publish/staging/Promote.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <stdexcept>
#include <vector>

#include "data/ListComment.h"
#include "data/Minisign.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/ScopedRemove.h"
#include "tools/publish/site/ArchiveWriter.h"
#include "tools/publish/site/EarlierArchives.h"
#include "tools/publish/site/LeavingArchives.h"
#include "tools/publish/site/PackWriter.h"
#include "tools/publish/site/Publisher.h"
#include "tools/publish/site/PublishState.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

const char List[] = "files.lst.bz2";
const char Signature[] = "files.lst.bz2.minisig";

std::string ListPathToRelative(const std::string& listPath) {
    std::string relative = listPath;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return relative;
}

// Refuses staging / relative unless every step of it below staging is a real folder and the
// last a regular file: a link would carry what it points to, anywhere, onto the served folder.
// false when it (or a folder on the way) is missing.
bool CheckCopied(const fs::path& staging, const fs::path& relative) {
    fs::path at = staging;
    for (auto step = relative.begin(); step != relative.end(); ++step) {
        at /= *step;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(at, error);
        if (status.type() == fs::file_type::not_found)
            return false;
        if (error)
            throw platform::IoError("cannot look at " + at.string() + ": " + error.message());
        if (status.type() == fs::file_type::symlink)
            throw std::runtime_error(at.string() + " is a symbolic link; promote copies only files the publish wrote "
                                     "and never follows a link. Nothing was written; remove the link and publish "
                                     "STAGING again");
        const bool last = std::next(step) == relative.end();
        if (last ? status.type() != fs::file_type::regular : status.type() != fs::file_type::directory)
            throw std::runtime_error(at.string() + " is not a " + (last ? "regular file" : "folder") +
                                     " as the publish left it. Nothing was written; remove it and publish STAGING again");
    }
    return true;
}

// A link among STAGING's own entries is refused even where promote would not look (its state
// file, a stray file): it says STAGING is not what a publish leaves.
void CheckTopLevel(const fs::path& staging) {
    std::error_code error;
    for (auto entry = fs::directory_iterator(staging, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        std::error_code statusError;
        if (fs::is_symlink(entry->symlink_status(statusError)))
            throw std::runtime_error(entry->path().string() + " is a symbolic link; a publish leaves none in " +
                                     staging.string() + " and promote never follows one. Nothing was written; remove "
                                     "the link, then promote");
    }
}

// What the staging publish wrote, apart from its list and signature, as its state records it:
// the listed files' archives, those of files leaving the list (for players still on the list
// before, when they are there), the packs of the listed files and the news page. Anything
// else in STAGING (a key, a file an operator left there) stays where it is.
std::vector<fs::path> PublishedFiles(const fs::path& staging, const PublishState& state) {
    std::vector<fs::path> files;
    auto need = [&](const fs::path& relative) {
        if (!CheckCopied(staging, relative))
            throw std::runtime_error((staging / relative).string() + " is missing though " +
                                     (staging / StateFileName).string() +
                                     " says the publish wrote it; publish STAGING again. Nothing was written");
        files.push_back(relative);
    };
    std::set<std::string> digests;
    for (const auto& [listPath, file] : state.Files) {
        need(ListPathToRelative(listPath) + ".bz2");
        digests.insert(file.Digest);
    }
    for (const std::string& listPath : state.Leaving)
        if (!state.Files.count(listPath) && CheckCopied(staging, ListPathToRelative(listPath) + ".bz2"))
            files.push_back(ListPathToRelative(listPath) + ".bz2");
    if (state.Packs)
        for (const std::string& digest : digests) {
            need(fs::path(PacksFolderName) / (digest + ".zst"));
            need(fs::path(PacksFolderName) / (digest + ".idx"));
        }
    if (CheckCopied(staging, "index.html"))
        files.push_back("index.html");
    return files;
}

// The channel a list's signature names ("live" when it names none); "" for a signature that
// cannot be read, which launchers refuse anyway.
std::string SignedChannel(const fs::path& signature) {
    try {
        return minisign::ParseListComment(
                   minisign::ParseSignature(minisign::ReadWholeFile(signature.string(), minisign::MaxSignatureFileSize))
                       .TrustedComment)
            .Channel;
    } catch (const std::exception&) {
        return "";
    }
}

bool SameBytes(const std::string& a, const std::string& b) {
    std::error_code error;
    return platform::FileExists(b) && fs::file_size(a, error) == fs::file_size(b, error) && !error &&
           DigestFile(a, nullptr) == DigestFile(b, nullptr);
}

}  // namespace

PromoteSummary Promote(const std::string& stagingFolder, const std::string& liveFolder, bool dryRun) {
    const fs::path staging = fs::absolute(stagingFolder).lexically_normal();
    const fs::path live = fs::absolute(liveFolder).lexically_normal();
    CheckTopLevel(staging);
    const PublishState stagingState = LoadPublishState((staging / StateFileName).string());
    if (stagingState.Rev == 0 || !platform::FileExists((staging / List).string()))
        throw std::runtime_error(staging.string() + " holds no publish (no " + List + " and " + StateFileName +
                                 "): publish the client into it first, then promote");
    const std::string liveStatePath = (live / StateFileName).string();
    const PublishState liveState = LoadPublishState(liveStatePath);
    CheckCopied(staging, List);
    const bool signedStaging = CheckCopied(staging, Signature);
    if (!signedStaging && platform::FileExists((live / Signature).string()))
        throw std::runtime_error((live / List).string() + " is signed and " + (staging / List).string() +
                                 " is not: launchers built with the key would refuse it; publish the staging folder "
                                 "with --sign");
    // A list tried on a staging channel is for that channel's launchers only; LIVE's players
    // would refuse it. It is signed for LIVE's channel first (an unchanged list is only signed
    // again).
    if (signedStaging) {
        const std::string stagingChannel = SignedChannel(staging / Signature);
        const std::string liveChannel = platform::FileExists((live / Signature).string())
                                            ? SignedChannel(live / Signature)
                                            : std::string(minisign::DefaultChannel);
        if (!stagingChannel.empty() && !liveChannel.empty() && stagingChannel != liveChannel)
            throw std::runtime_error((staging / List).string() + " is signed for channel " + stagingChannel + ", " +
                                     (live / List).string() + " for channel " + liveChannel +
                                     ": its players would refuse it. Sign it for " + liveChannel +
                                     " first: publish the same client into " + staging.string() + " with --sign" +
                                     (liveChannel == minisign::DefaultChannel ? std::string()
                                                                              : " --channel " + liveChannel) +
                                     " (an unchanged list is only signed again), then promote");
    }
    const std::string raise = "publish " + staging.string() + " again with Revision = " +
                              std::to_string(liveState.Rev + 1) + " (or higher) in its configuration, then promote";
    if (stagingState.Rev < liveState.Rev)
        throw std::runtime_error((staging / List).string() + " is revision " + std::to_string(stagingState.Rev) +
                                 ", lower than " + (live / List).string() + "'s " + std::to_string(liveState.Rev) +
                                 ": launchers that took that one would refuse it; " + raise);
    // An equal revision is taken, but players who have it look again only at the critical files:
    // another list under the same number would reach them half.
    PromoteSummary summary;
    summary.Rev = stagingState.Rev;
    if (liveState.Rev != 0 && stagingState.Rev == liveState.Rev) {
        if (stagingState.ListDigest != liveState.ListDigest)
            throw std::runtime_error(staging.string() + " is revision " + std::to_string(stagingState.Rev) + " like " +
                                     live.string() + " but lists other files: players who have revision " +
                                     std::to_string(liveState.Rev) + " would not look at them again; " + raise +
                                     ". Nothing was written");
        const bool sameSignature =
            signedStaging ? SameBytes((staging / Signature).string(), (live / Signature).string())
                          : !platform::FileExists((live / Signature).string());
        if (sameSignature && SameBytes((staging / List).string(), (live / List).string())) {
            summary.AlreadyLive = true;
            return summary;
        }
    }

    // Every check before anything is written.
    const std::vector<fs::path> published = PublishedFiles(staging, stagingState);
    CheckKeptFolder(live.string());

    if (!dryRun)
        platform::ForceDirectories(live.string());
    for (const fs::path& relative : published) {
        const std::string from = (staging / relative).string(), to = (live / relative).string();
        // The news page is the operator's in each folder, as a publish leaves it.
        if (relative == "index.html" && platform::FileExists(to))
            continue;
        if (SameBytes(from, to)) {
            ++summary.Unchanged;
            continue;
        }
        if (dryRun) {
            summary.Plan.push_back("write " + to);
            ++summary.Copied;
            continue;
        }
        platform::ForceDirectories(platform::ParentDirectory(to));
        CopyReplacing(from, to);
        ++summary.Copied;
    }

    // The signature and the list last, each complete under a temporary name, then one rename
    // right after the other, as a publish does.
    const std::string liveList = (live / List).string(), liveSignature = (live / Signature).string();
    PublishState after;
    after.Rev = stagingState.Rev;
    after.ListDigest = stagingState.ListDigest;
    after.Files = stagingState.Files;
    after.Lines = stagingState.Lines;
    for (const auto& entry : liveState.Files)
        if (!after.Files.count(entry.first))
            after.Leaving.insert(entry.first);
    for (const std::string& listPath : stagingState.Leaving)
        if (!after.Files.count(listPath))
            after.Leaving.insert(listPath);
    if (dryRun) {
        if (signedStaging)
            summary.Plan.push_back("write " + liveSignature);
        summary.Plan.push_back("write " + liveList);
        summary.Copied += signedStaging ? 2 : 1;
        for (const std::string& listPath : LeftArchives(live, liveState.Leaving, after))
            summary.Plan.push_back("remove " + ArchivePathOf(live, listPath));
        summary.Removed = summary.Plan.size() - summary.Copied;
        return summary;
    }
    const std::string pendingList = liveList + ".part";
    ScopedRemove removePending;
    removePending.Arm(pendingList);
    std::error_code error;
    fs::copy_file(staging / List, pendingList, fs::copy_options::overwrite_existing, error);
    if (error)
        throw platform::IoError("cannot copy " + (staging / List).string() + " to " + pendingList + ": " + error.message());
    if (signedStaging)
        CopyReplacing((staging / Signature).string(), liveSignature);
    platform::ReplaceFile(pendingList, liveList);
    removePending.Release();
    summary.Copied += signedStaging ? 2 : 1;

    // LIVE's state says what it now serves; revert works on the staging folder.
    summary.Removed = RemoveLeftArchives(live, liveState.Leaving, after).size();
    SavePublishState(liveStatePath, after);
    // Archives kept for a revert of LIVE's own publishes: revert works on the staging folder now.
    PruneKeptArchives(live.string(), after);
    return summary;
}

}  // namespace publish
