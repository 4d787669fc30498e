// The list fetched again in the middle of a run: a publish that came after the run took its list
// replaced the archives in place, so the run's files come by the new list's entries.
#include <cctype>
#include <exception>
#include <optional>
#include <string>

#include "data/LstFile.h"
#include "data/Misc.h"
#include "platform/File.h"
#include "platform/Files.h"
#include "platform/ReadWholeFile.h"
#include "platform/ScopedRemove.h"
#include "update/fetch/FetchArchive.h"
#include "update/run/AcceptedRevision.h"
#include "update/run/GetFilesThr.h"
#include "update/unpack/SizeLimits.h"
#include "update/unpack/UnpackArchive.h"

namespace {

// Both "x" and "X" name the same file on Windows, and the list's paths are Windows paths.
bool SamePath(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

void GFilesThread::FetchListAgain() {
    const std::string listName = GameDir + "files.lst";
    const std::string again = listName + ".again";
    const std::string url = BaseUrl + "files.lst.bz2";
    ScopedRemove removeArchive, removeList;
    removeArchive.Arm(again + ".bz2");
    removeList.Arm(again);
    try {
        if (!FetchWhole(Http(), url, again + ".bz2", nullptr, ListArchiveLimit)) {
            Log.Note("the list fetched again: " + url + " cannot be fetched");
            return;
        }
        int64_t signedRev = -1;
        if (!ListPublicKey.empty())
            signedRev = SignedRevisionOf(again + ".bz2", url + ".minisig");
        UnpackRules rules;
        rules.SizeLimit = ListLimit;
        UnpackArchive(again + ".bz2", again, nullptr, nullptr, rules).Close();
        if (platform::ReadWholeFile(again) == platform::ReadWholeFile(listName)) {
            Log.Note("the list fetched again is the one the run took");
            return;
        }
        const TListFile list(again);
        const int64_t rev = StrToInt(list.ReadValue("settings", "Rev"));
        const int64_t runRev = StrToInt(TListFile(listName).ReadValue("settings", "Rev"));
        // An older list is a mirror or a cache behind, never the publish that replaced the archives.
        if (rev < runRev) {
            Log.Note("the list fetched again is revision " + std::to_string(rev) + ", older than the run's " +
                     std::to_string(runRev));
            return;
        }
        if (!ListPublicKey.empty()) {
            const std::optional<int64_t> accepted = ReadAcceptedRevision(GameDir + AcceptedRevisionFile);
            if (rev != signedRev || (accepted && rev < *accepted)) {
                Log.Note("the list fetched again is refused: its signature vouches for rev:" +
                         std::to_string(signedRev) + ", the list is revision " + std::to_string(rev));
                return;
            }
        }
        for (const char* section : {"files_critical", "files_normal"})
            for (const std::string& line : list.ReadSection(section))
                if (line != ListFail)
                    againEntries_.push_back(ReadListedFile(line));
        listChanged_ = true;
        Log.Note("the list changed while the run went on: revision " + std::to_string(rev) +
                 " now gives the entries of the files left");
    } catch (const std::exception& error) {
        Log.Note(std::string("the list fetched again is refused: ") + error.what());
    }
}

GFilesThread::Republished GFilesThread::RepublishedEntry(const std::string& path) {
    std::lock_guard<std::mutex> lock(againMutex_);
    if (!askedAgain_) {
        askedAgain_ = true;
        FetchListAgain();
    }
    Republished republished;
    republished.Changed = listChanged_;
    if (!listChanged_)
        return republished;
    for (const ListedFile& entry : againEntries_)
        if (SamePath(entry.Path, path))
            republished.Entry = entry;
    return republished;
}
