// The file check: which entries of a list section are missing or differ in the game folder.
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "data/LstFile.h"
#include "data/Misc.h"
#include "data/md5.h"
#include "platform/CoreCount.h"
#include "platform/Files.h"
#include "update/fetch/PackPrefetch.h"
#include "update/unpack/SizeLimits.h"
#include "update/fetch/PackFetch.h"
#include "update/run/GetFilesThr.h"
#include "update/run/LocalFiles.h"
#include "data/ListEntry.h"
#include "platform/OrderedPool.h"
#include "data/WorkingNames.h"

namespace {

// Lines fingerprinted ahead of the loop: enough to keep every core busy while the loop shows
// its steps, and only a flag each.
constexpr size_t LinesAhead = 256;

// Removes what an earlier run that was killed or crashed left beside the file: its working file
// (a name no game file can have) and, when the file is to be fetched anew anyway, an archive
// that cannot be continued for want of its resume record. An archive beside a file that
// matches is left alone: a game file may be named like one.
void SweepLeftovers(const std::string& file, bool differs) {
    const std::string work = file + WorkSuffix;
    if (platform::FileExists(work))
        platform::RemoveFile(work);
    const std::string archive = file + ".bz2";
    if (differs && platform::FileExists(archive) && !platform::FileExists(archive + ResumeSuffix))
        platform::RemoveFile(archive);
}

// Whether the entry's file is missing or differs.
bool Differs(const std::string& gameDir, const ListedFile& entry, FileDigester& digester) {
    // A path that leads out of the game folder or names a device is never looked at; it is
    // queued, and the loop refuses it there like any entry it cannot write.
    if (!entry.Safe)
        return true;
    // Only a regular file has a fingerprint; a missing file, a folder or a pipe in its place
    // differs. The list's digest is compared as written: upper-case hex never matches.
    const std::string file = gameDir + platform::LocalPath(entry.Path);
    const std::optional<TDigest> digest = digester.RegularFile(file);
    const bool differs = !digest || DigestToHex(*digest) != entry.Digest;
    SweepLeftovers(file, differs);
    return differs;
}

}  // namespace

void GFilesThread::WantPack(size_t i) {
    const ListedFile& entry = Queue[i];
    if (!prefetch_ || !entry.Safe || !update::IsPackName(entry.Digest))
        return;
    // A file that may come from a local copy asks nothing of the network unless that fails.
    if (local_ && local_->MayHave(entry.Digest))
        return;
    const std::string packs = update::PacksFolder(hosts_, i);
    if (packs.empty())
        return;
    const uint64_t archiveSize = entry.Size > 0 ? static_cast<uint64_t>(entry.Size) : 0;
    // A file with a copy here wants its index; one without takes its whole pack and no index,
    // which may as well come now when it is small.
    if (update::HasOldCopy(GameDir + platform::LocalPath(entry.Path)))
        // No longer than the index of a file its archive could unpack to.
        prefetch_->WantIndex(packs + entry.Digest + ".idx", update::PackIndexLimit(UnpackLimit(archiveSize)));
    else if (archiveSize > 0 && archiveSize <= update::SmallPackArchive)
        prefetch_->WantSmall(packs + entry.Digest + ".zst", update::WholePackLimit(archiveSize));
}

void GFilesThread::CheckFiles(const TStringList& lines) {
    if (lines.empty() || lines.front() == ListFail || Terminated())
        return;

    Status = "Checking files";
    ShowStatus();
    GaugeSel = 1;
    Value = static_cast<int32_t>(lines.size()) - 1;
    SetGaugeMax();

    // Every line is read once, here. A line that cannot be read ends the check when the loop
    // below comes to it: the lines before it are shown and queued first.
    std::vector<ListedFile> entries;
    entries.reserve(lines.size());
    std::exception_ptr unreadable;
    for (const std::string& line : lines) {
        try {
            entries.push_back(ReadListedFile(line));
        } catch (...) {
            unreadable = std::current_exception();
            break;
        }
    }

    // Files are fingerprinted on one thread per core ahead of this loop, which still shows
    // every line and queues in list order. Each thread reads through a buffer of its own.
    const unsigned threads = platform::CoreCount();
    OrderedPool<bool> differs(entries.size(), threads, LinesAhead,
                              OrderedPool<bool>::PerThread{[&entries, gameDir = GameDir] {
                                  return [&entries, gameDir, digester = std::make_shared<FileDigester>()](size_t i) {
                                      return Differs(gameDir, entries[i], *digester);
                                  };
                              }});
    for (size_t i = 0; i < lines.size(); ++i) {
        Value = static_cast<int32_t>(i);
        SetTotalProgress();

        if (i == entries.size())
            std::rethrow_exception(unreadable);
        Status = "Checking " + entries[i].Path;
        ShowStatus();

        if (differs.Take()) {
            Queue.push_back(std::move(entries[i]));
            WantPack(Queue.size() - 1);
        } else if (local_ && entries[i].Safe) {
            local_->UpToDate(entries[i].Path, entries[i].Digest);
        }
    }

    Value = 0;
    SetTotalProgress();
    Status.clear();
    ShowStatus();
}
