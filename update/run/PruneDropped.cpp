// What a run does with the table of the list it last applied ("torvane.files"): read before the
// check, the files the new list drops pruned when the list asks for it, the new list's table kept.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "data/SafePath.h"
#include "data/md5.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/NewFile.h"
#include "update/run/Backup.h"
#include "update/run/GetFilesThr.h"
#include "update/run/KeptTable.h"
#include "update/run/LocalFiles.h"

std::optional<std::vector<ListEntry>> GFilesThread::ReadTable() {
    const std::string path = GameDir + KeptTableFile;
    try {
        std::optional<std::vector<ListEntry>> table = ReadKeptTable(path);
        if (!table)
            Log.Note(std::string("no table of the list last applied (") + KeptTableFile +
                     "): no file the list drops is removed or copied from");
        return table;
    } catch (const std::exception& error) {
        Log.Note(std::string(error.what()) + ": taken as no table; no file the list drops is removed or copied from");
        return std::nullopt;
    }
}

void GFilesThread::PruneDropped() {
    if (!local_ || !local_->Table())
        return;
    for (const ListEntry& entry : local_->Dropped()) {
        // The table's paths obey the list rules already; outside the game folder or one of the
        // run's own files is never touched, whatever made the table.
        if (!IsSafeListPath(entry.Path))
            continue;
        const std::string local = GameDir + platform::LocalPath(entry.Path);
        try {
            // Only the very bytes a list put there go: a player's edit of the file stays, and so
            // does a link, a folder or anything else at its name.
            if (platform::KindOfEntry(local) != platform::EntryKind::RegularFile)
                continue;
            const std::optional<TDigest> digest = RegularFileDigest(local);
            if (!digest || DigestToHex(*digest) != entry.Digest)
                continue;
            if (CreateBackup == 1)
                KeepBackup(local, GameDir + "backup" + platform::PathSeparator + platform::LocalPath(entry.Path));
            if (!platform::RemoveFile(local))
                throw platform::IoError(local + ": cannot be removed");
            Log.Removed(entry.Path);
        } catch (const std::exception& error) {
            // It stays for a later run's list to drop again; this run did what the list asked.
            Log.Note("not removed: " + entry.Path + ": " + error.what());
        }
    }
}

void GFilesThread::KeepWhatTheListMade(const std::vector<ListedFile>& listed) {
    // Only a run that brought the folder to the list may say what it holds: not one that failed,
    // was stopped, or saw the list change under it (it goes over the new one next).
    if (Status == UpdateFailed || Terminated() || ListChangedUnderRun())
        return;
    if (ListPrunes)
        PruneDropped();
    KeepTable(listed);
}

void GFilesThread::KeepTable(const std::vector<ListedFile>& listed) {
    std::vector<ListEntry> table;
    table.reserve(listed.size());
    for (const ListedFile& file : listed) {
        // What no run can write is in no folder: a line the run refused is no entry of the table.
        if (!file.Safe)
            continue;
        ListEntry entry = ParseListEntry(file.Line);
        if (entry.Digest.size() != 32 || entry.Digest.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        table.push_back(std::move(entry));
    }
    const std::string path = GameDir + KeptTableFile;
    // The same list again: the table on the disk is the one.
    if (local_ && local_->Table() && KeptTableText(*local_->Table()) == KeptTableText(table))
        return;
    try {
        WriteKeptTable(path, table);
    } catch (const std::exception& error) {
        // The old table must not speak for this list: next time it is none rather than wrong.
        platform::RemoveFile(path);
        Log.Note(std::string("the table of the list cannot be kept: ") + error.what());
    }
}
