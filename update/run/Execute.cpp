// The update run: the body of the worker thread.
#include <exception>
#include <optional>
#include <string>

#include "data/LstFile.h"
#include "data/Misc.h"
#include "platform/Files.h"
#include "platform/RunLock.h"
#include "update/run/GetFilesThr.h"
#include "update/unpack/SizeLimits.h"

namespace {

// The end of a run that an unexpected error cut short: shown as failed, no list left behind,
// the buttons back.
void EndFailedRun(GFilesThread& run) noexcept {
    run.Status = GFilesThread::UpdateFailed;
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
    // Held until the run is over, a failed end included: that end removes the list, which a
    // run waiting for the folder must not have made yet.
    std::optional<platform::RunLock> runLock;
    try {
        GameDir.clear();
        const std::string gameDir = platform::CurrentDirectory() + platform::PathSeparator;
        // Before GameDir is set: a run that finds the folder busy must not remove the other
        // run's list on its way out.
        runLock.emplace(gameDir + "torvane.lock", LockWait);
        GameDir = gameDir;
        const std::string listName = GameDir + "files.lst";
        LockButtons();
        Status = "Downloading updates list";
        ShowStatus();
        if (BaseUrl.empty() || BaseUrl.back() != '/')
            BaseUrl += '/';
        StartRunLog();

        // The file gauge keeps whatever maximum it had while the list comes in.
        if (!DownloadFile(BaseUrl + "files.lst.bz2", listName + ".bz2", ListArchiveLimit)) {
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
                ExtractFile(listName + ".bz2", listName, ListLimit);
            } catch (const std::exception&) {
                Status = UpdateFailed;
                ShowStatus();
                platform::RemoveFile(listName);
            }
            if (platform::FileExists(listName) && !AcceptSignedList(listName)) {
                Status = UpdateFailed;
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
    EndRunLog();
}
