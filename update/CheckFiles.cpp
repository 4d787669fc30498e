// The file check: which entries of a list section are missing or differ in the game folder.
#include "data/LstFile.h"
#include "data/Misc.h"
#include "data/md5.h"
#include "platform/Files.h"
#include "update/GetFilesThr.h"
#include "update/ListEntry.h"

void GFilesThread::CheckFiles(const TStringList& lines) {
    if (lines.empty() || lines.front() == ListFail || Terminated())
        return;

    Status = "Checking files";
    ShowStatus();
    GaugeSel = 1;
    Value = static_cast<int32_t>(lines.size()) - 1;
    SetGaugeMax();

    for (size_t i = 0; i < lines.size(); ++i) {
        Value = static_cast<int32_t>(i);
        SetTotalProgress();

        const ListEntry entry = ParseListEntry(lines[i]);
        const std::string localFile = GameDir + platform::LocalPath(entry.Path);

        Status = "Checking " + entry.Path;
        ShowStatus();

        // The list's digest is compared as written: upper-case hex never matches.
        if (!platform::FileExists(localFile) || DigestToHex(FileDigest(localFile)) != entry.Digest)
            Queue.push_back(lines[i]);
    }

    Value = 0;
    SetTotalProgress();
    Status.clear();
    ShowStatus();
}
