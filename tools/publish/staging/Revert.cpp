/*
 * Undoes the last publish that changed the list by bringing back the earlier publish that the
 * state keeps. Every archive to bring back is first checked against its recorded archive digest,
 * before anything is written. Then each current archive is kept and its earlier copy is copied
 * over it. The earlier list lines are written again with a new revision number. Finally the state
 * is saved with the publish that was undone as the new Earlier, so a second revert returns to it.
 */
#include "tools/publish/staging/Revert.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/Files.h"
#include "tools/publish/site/ArchiveWriter.h"
#include "tools/publish/site/EarlierArchives.h"
#include "tools/publish/site/LeavingArchives.h"
#include "tools/publish/site/Publisher.h"
#include "tools/publish/site/PublishState.h"

namespace fs = std::filesystem;

namespace publish {

RevertSummary Revert(const std::string& outputFolder, const ListSigner* signer, bool unsignedOnPurpose, bool dryRun) {
    const fs::path output = fs::absolute(outputFolder).lexically_normal();
    const std::string statePath = (output / StateFileName).string();
    const std::string listArchive = (output / "files.lst.bz2").string();
    const PublishState now = LoadPublishState(statePath);
    if (!now.Earlier || now.Earlier->Lines.empty())
        throw std::runtime_error(output.string() + " keeps no earlier publish to go back to (one is kept from the "
                                 "next publish that changes the list); to undo this one, publish the client as it "
                                 "should be");
    RequireSignatureChoice(listArchive, signer, unsignedOnPurpose);
    CheckKeptFolder(output.string());
    const EarlierPublish& earlier = *now.Earlier;

    // Every archive is found before anything is touched.
    struct PutBack {
        std::string Archive, Kept;
        const PublishedFile* Now;
    };
    std::vector<PutBack> putBack;
    for (const auto& [listPath, file] : earlier.Files) {
        const auto current = now.Files.find(listPath);
        // A file with the same content digest and archive digest in both publishes already has the
        // right archive on disk, so nothing is put back for it.
        if (current != now.Files.end() && current->second.Digest == file.Digest &&
            current->second.ArchiveDigest == file.ArchiveDigest)
            continue;
        const std::string kept = KeptArchivePath(output.string(), file.Digest);
        // A kept copy that is missing, or whose digest no longer matches, stops the revert here,
        // while nothing has been changed yet.
        if (!platform::FileExists(kept) || DigestFile(kept, nullptr) != file.ArchiveDigest)
            throw std::runtime_error("the archive of " + listPath + " in revision " + std::to_string(earlier.Rev) +
                                     " is no longer kept (" + kept + "); nothing was changed. Publish the client as "
                                     "revision " + std::to_string(earlier.Rev) + " had it instead");
        putBack.push_back({ArchivePathOf(output, listPath), kept,
                           current == now.Files.end() ? nullptr : &current->second});
    }

    RevertSummary summary;
    summary.RevertedFrom = now.Rev;
    summary.Restored = earlier.Rev;
    // The revision goes up rather than back: with revision 7 live and revision 5 restored, the
    // list is written as revision 8.
    summary.Rev = now.Rev + 1;
    if (dryRun) {
        for (const PutBack& one : putBack)
            summary.Plan.push_back("put back " + one.Archive);
        summary.ArchivesPut = putBack.size();
        summary.Plan.push_back("write " + listArchive + " as revision " + std::to_string(summary.Rev) + ", the list of " +
                               std::to_string(earlier.Rev) + (signer ? ", signed" : ""));
        // Only Files and Leaving are filled, which is what LeftArchives needs to name the archives
        // that would be removed.
        PublishState after;
        after.Files = earlier.Files;
        for (const auto& [listPath, file] : now.Files)
            if (!after.Files.count(listPath))
                after.Leaving.insert(listPath);
        for (const std::string& listPath : LeftArchives(output, now.Leaving, after))
            summary.Plan.push_back("remove " + ArchivePathOf(output, listPath));
        return summary;
    }
    // The current archive is kept before CopyReplacing writes over it; files new since the earlier
    // publish have no Now and nothing to keep.
    for (const PutBack& one : putBack) {
        // The archive taken away is kept too, so that this revert can be reverted in turn.
        if (one.Now)
            KeepArchive(output.string(), one.Archive, one.Now->Digest, one.Now->ArchiveDigest);
        platform::ForceDirectories(platform::ParentDirectory(one.Archive));
        CopyReplacing(one.Kept, one.Archive);
        ++summary.ArchivesPut;
    }

    std::vector<std::string> lines = earlier.Lines;
    // Only the "Rev|" line changes; every other line of the earlier list is written again as it
    // was, each ended by CR LF.
    for (std::string& line : lines)
        if (line.rfind("Rev|", 0) == 0)
            line = "Rev|" + std::to_string(summary.Rev);
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    WriteList(text, listArchive, summary.Rev, signer);

    PublishState after;
    after.Rev = summary.Rev;
    after.ListDigest = earlier.ListDigest;
    after.Files = earlier.Files;
    after.Lines = lines;
    // The publish being undone becomes Earlier, so this revert can itself be reverted.
    after.Earlier = EarlierPublish{now.Rev, now.ListDigest, now.Files, now.Lines};
    // Files that the revert drops are marked Leaving and their archives kept, so they stay
    // available for a later revert.
    for (const auto& [listPath, file] : now.Files)
        if (!after.Files.count(listPath)) {
            after.Leaving.insert(listPath);
            KeepArchive(output.string(), ArchivePathOf(output, listPath), file.Digest, file.ArchiveDigest);
        }
    // Archives of files that had already left before this revert are removed only after the new
    // list is written.
    RemoveLeftArchives(output, now.Leaving, after);
    SavePublishState(statePath, after);
    PruneKeptArchives(output.string(), after);
    return summary;
}

}  // namespace publish
