// The update run: the body of the worker thread.
#include <exception>
#include <string>

#include "data/LstFile.h"
#include "data/Misc.h"
#include "platform/Files.h"
#include "update/GetFilesThr.h"
#include "update/ListEntry.h"
#include "update/SafePath.h"

namespace {

const char* const UpdateFailed = "Update Failed";

// The end of a run that an unexpected error cut short: shown as failed, no list left behind,
// the buttons back.
void EndFailedRun(GFilesThread& run) noexcept {
    run.Status = UpdateFailed;
    try {
        if (!run.GameDir.empty())
            platform::RemoveFile(run.GameDir + "files.lst");
    } catch (...) {
    }
    try {
        run.ShowStatus();
    } catch (...) {
    }
    // Nothing is left to report to when even this fails.
    try {
        run.UnlockButtons();
    } catch (...) {
    }
}

}  // namespace

void GFilesThread::Execute() {
    try {
        GameDir = platform::CurrentDirectory() + platform::PathSeparator;
        const std::string listName = GameDir + "files.lst";
        LockButtons();
        Status = "Downloading updates list";
        ShowStatus();
        if (BaseUrl.empty() || BaseUrl.back() != '/')
            BaseUrl += '/';

        // The file gauge keeps whatever maximum it had while the list comes in.
        if (!DownloadFile(BaseUrl + "files.lst.bz2", listName + ".bz2")) {
            Status = UpdateFailed;
            platform::RemoveFile(listName);
        } else if (!ListPublicKey.empty() && !CheckListSignature(listName + ".bz2")) {
            // Not one byte of a list its operator did not sign is used.
            Status = UpdateFailed;
            platform::RemoveFile(listName);
        } else {
            Status.clear();
            ShowStatus();
            try {
                ExtractFile(listName + ".bz2", listName);
            } catch (const std::exception&) {
                Status = UpdateFailed;
                ShowStatus();
                platform::RemoveFile(listName);
            }
            if (platform::FileExists(listName)) {
                Queue.clear();
                int32_t listRev = 0;
                {
                    const TListFile list(listName);
                    listRev = StrToInt(list.ReadValue("settings", "Rev"));
                    if (StrToInt(list.ReadValue("settings", "ModHosts")) == 1)
                        PatchHosts(list.ReadSection("hosts"));

                    SelfEntry = list.ReadSection("self").front();
                    if (SelfEntry != ListFail)
                        UpdateSelf(SelfEntry);

                    CheckFiles(list.ReadSection("files_critical"));
                    if (ForceFull || Revision < listRev) {
                        if (CreateBackup == 1) {
                            const std::string backup = GameDir + "backup";
                            DeleteFolder(backup);
                            platform::ForceDirectories(backup);
                        }
                        CheckFiles(list.ReadSection("files_normal"));
                    }
                    ProcessQueue();
                }
                platform::RemoveFile(listName);
                if (Revision < listRev) {
                    Revision = listRev;
                    ReportRevision();
                }
            }
        }
        ShowStatus();
        UnlockButtons();
    } catch (const std::exception& e) {
        // A list with missing keys, a file that cannot be made, a hosts file that cannot be
        // written: the run is over, but the window must get its buttons back.
        FatalError = e.what();
        EndFailedRun(*this);
    } catch (...) {
        FatalError = "Unknown error";
        EndFailedRun(*this);
    }
}

void GFilesThread::ProcessQueue() {
    if (Queue.empty()) {
        Status.clear();
        return;
    }
    GaugeSel = 1;
    Value = static_cast<int32_t>(Queue.size()) - 1;
    SetGaugeMax();
    bool failed = false;
    size_t i = 0;
    while (i < Queue.size() && !Terminated()) {
        const ListEntry entry = ParseListEntry(Queue[i]);
        if (!IsSafeListPath(entry.Path)) {
            // Never written, not even as a backup: the path leads out of the game folder or
            // names a device.
            Status = UpdateFailed;
            failed = true;
        } else {
            const std::string local = GameDir + platform::LocalPath(entry.Path);
            Status = "Downloading " + entry.Path;
            ShowStatus();
            GaugeSel = 0;
            const int32_t listedSize = StrToInt(entry.Size);
            Value = listedSize;
            SetGaugeMax();
            const std::string folder = platform::ParentDirectory(local);
            if (!platform::DirectoryExists(folder))
                platform::ForceDirectories(folder);
            const Fetch fetched = DownloadArchive(BaseUrl + ReplaceAll(entry.Path, "\\", "/") + ".bz2", local + ".bz2", listedSize);
            if (fetched == Fetch::NotOpened) {
                // The server cannot be reached or refuses: the rest waits for the next run.
                Status = UpdateFailed;
                failed = true;
                break;
            }
            if (fetched == Fetch::CutShort) {
                // Like a file that fails to unpack; the next run continues the part that came.
                Status = UpdateFailed;
                failed = true;
            } else {
                try {
                    if (CreateBackup == 1) {
                        const std::string copy =
                            GameDir + "backup" + platform::PathSeparator + platform::LocalPath(entry.Path);
                        platform::ForceDirectories(platform::ParentDirectory(copy));
                        // A file that is new in this run has nothing to keep.
                        platform::CopyFileOverwrite(local, copy);
                    }
                    Status = "Extracting " + entry.Path;
                    ShowStatus();
                    ExtractFile(local + ".bz2", local);
                } catch (const std::exception&) {
                    Status = UpdateFailed;
                    failed = true;
                }
            }
        }
        ++i;
        GaugeSel = 1;
        Value = static_cast<int32_t>(i);
        SetTotalProgress();
    }
    Value = 0;
    SetTotalProgress();
    // A failure followed by files that went well must still end as a failed run, not with
    // the last "Extracting" line.
    Status = failed ? UpdateFailed : "All the files have been updated";
}
