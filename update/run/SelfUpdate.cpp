// The self-update: swap in the updater program the list names, through "Update.bat".
#include <cstdint>
#include <exception>
#include <string>

#include "data/Misc.h"
#include "data/md5.h"
#include "update/run/GetFilesThr.h"
#include "data/ListEntry.h"
#include "data/SafePath.h"
#include "platform/Error.h"
#include "platform/Process.h"
#include "platform/ScopedRemove.h"

void GFilesThread::UpdateSelf(const std::string& entry) {
    if (!SelfUpdateAllowed || entry.empty())
        return;
    const ListedFile self = ReadListedFile(entry);
    // The name goes into a command line and a batch file and must stay in the game folder:
    // only a bare, harmless file name is taken, so WriteUpdateBatch never sees another.
    if (!IsSafeSelfName(self.Path)) {
        Status = UpdateFailed;
        NoteFailure(FailureKind::UnsafePath, self.Path);
        return;
    }
    const std::string program = GameDir + self.Path;
    if (DigestToHex(FileDigest(program)) == self.Digest)
        return;
    // The archive is never larger than the list says, like every listed file's.
    if (!self.SizeProblem.empty()) {
        Status = UpdateFailed;
        NoteFailure(FailureKind::LauncherUpdate);
        return;
    }
    // No answer from the server is no reason to complain: the old program simply stays.
    if (!DownloadFile(BaseUrl + self.Path + ".bz2", program + ".bz2", static_cast<uint64_t>(self.Size)))
        return;
    try {
        const std::string fresh = program + ".New";
        ExtractFile(program + ".bz2", fresh);
        // A program that is not the listed one must not stay behind for a later batch to
        // swap in; neither may one whose batch never got written.
        ScopedRemove unchecked;
        unchecked.Arm(fresh);
        if (DigestToHex(FileDigest(fresh)) != self.Digest) {
            Status = UpdateFailed;
            NoteFailure(FailureKind::LauncherUpdate);
            Log.Failed(self.Path + ": the new updater program is not the one the list names");
            return;
        }
        WriteUpdateBatch(self.Path, platform::CurrentProcessId());
        unchecked.Release();
        // No console window flashes up over the launcher; the batch's folder is the game folder.
        // A batch that does not start leaves the old program running, as before the swap.
        platform::StartHidden(GameDir + "Update.bat");
        Log.Note("self-update: Update.bat replaces " + self.Path + " and starts it; this run ends here");
    } catch (const std::exception& error) {
        Status = UpdateFailed;
        if (dynamic_cast<const platform::LocalWriteError*>(&error))
            NoteDiskFailure(error);
        else
            NoteFailure(FailureKind::LauncherUpdate);
        Log.Failed(self.Path + ": " + error.what());
    }
}
