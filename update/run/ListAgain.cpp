// The list fetched again in the middle of a run: a publish that came after the run took its list
// replaced the archives in place, so the run's files come by the new list's entries.
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/LstFile.h"
#include "data/Minisign.h"
#include "data/Misc.h"
#include "platform/File.h"
#include "platform/Files.h"
#include "platform/ReadWholeFile.h"
#include "platform/ScopedRemove.h"
#include "update/fetch/FetchArchive.h"
#include "update/run/AcceptedRevision.h"
#include "update/run/GetFilesThr.h"
#include "update/run/LocalFiles.h"
#include "update/unpack/SizeLimits.h"
#include "update/unpack/UnpackArchive.h"

void GFilesThread::FetchListAgain() {
    const std::string listName = GameDir + "files.lst";
    const std::string again = listName + ".again";
    const std::string url = BaseUrl + "files.lst.bz2";
    ScopedRemove removeArchive, removeList;
    removeArchive.Arm(again + ".bz2");
    removeList.Arm(again);
    ++listsAgain_;
    try {
        if (!FetchWhole(Http(), url, again + ".bz2", nullptr, ListArchiveLimit)) {
            Log.Note("the list fetched again: " + url + " cannot be fetched");
            return;
        }
        int64_t signedRev = -1;
        if (!ListPublicKey.empty()) {
            try {
                signedRev = SignedRevisionOf(again + ".bz2", url + ".minisig");
            } catch (const minisign::ContentMismatch& mismatch) {
                // A publish under way between the two requests, as for the run's first list:
                // the pair once more, list first.
                Log.Note(std::string("the list fetched again: both asked once more: ") + mismatch.what());
                if (!FetchWhole(Http(), url, again + ".bz2", nullptr, ListArchiveLimit)) {
                    Log.Note("the list fetched again: " + url + " cannot be fetched");
                    return;
                }
                signedRev = SignedRevisionOf(again + ".bz2", url + ".minisig");
            }
        }
        UnpackRules rules;
        rules.SizeLimit = ListLimit;
        UnpackArchive(again + ".bz2", again, nullptr, nullptr, rules).Close();
        // The list the run goes by now: the one it took, or the last one fetched again.
        const std::string text = platform::ReadWholeFile(again);
        if (text == (listChanged_ ? againText_ : platform::ReadWholeFile(listName))) {
            Log.Note("the list fetched again is the one the run took");
            return;
        }
        const TListFile list(again);
        const int64_t rev = StrToInt(list.ReadValue("settings", "Rev"));
        const int64_t runRev = listChanged_ ? againRev_ : StrToInt(TListFile(listName).ReadValue("settings", "Rev"));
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
        std::vector<ListedFile> entries;
        for (const char* section : {"files_critical", "files_normal"})
            for (const std::string& line : list.ReadSection(section))
                if (line != ListFail)
                    entries.push_back(ReadListedFile(line));
        againEntries_ = std::move(entries);
        againText_ = text;
        againRev_ = rev;
        listChanged_ = true;
        Log.Note("the list changed while the run went on: revision " + std::to_string(rev) +
                 " now gives the entries of the files left");
    } catch (const std::exception& error) {
        Log.Note(std::string("the list fetched again is refused: ") + error.what());
    }
}

void GFilesThread::WaitBeforeListAgain() {
    const auto until = std::chrono::steady_clock::now() + ListAgainWait;
    while (std::chrono::steady_clock::now() < until && !Terminated() && !Http().Aborted())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

GFilesThread::Republished GFilesThread::RepublishedEntry(const std::string& path, const std::string& failedDigest) {
    std::lock_guard<std::mutex> lock(againMutex_);
    const auto entryOf = [this, &path]() -> std::optional<ListedFile> {
        for (const ListedFile& entry : againEntries_)
            if (ListPathKey(entry.Path) == ListPathKey(path))
                return entry;
        return std::nullopt;
    };
    // The list the run goes by gives the very entry that failed.
    const auto stillTheSame = [&] {
        const std::optional<ListedFile> entry = entryOf();
        return listChanged_ && entry && entry->Digest == failedDigest;
    };
    // Once per pass; again only when a list fetched again changed and still gives the entry
    // that failed: another publish came since.
    bool ask = !askedAgain_ || stillTheSame();
    bool waited = false;
    while (ask && listsAgain_ < MostListsAgain) {
        askedAgain_ = true;
        const std::string last = againText_;
        FetchListAgain();
        if (againText_ == last && !waited && listsAgain_ < MostListsAgain) {
            // Still the list the run goes by: a publish moves its archives into place just
            // before its list, and this ask may have come between the two. Once more, shortly.
            waited = true;
            WaitBeforeListAgain();
            ask = !Terminated() && !Http().Aborted();
            continue;
        }
        ask = againText_ != last && stillTheSame();
    }
    Republished republished;
    republished.Changed = listChanged_;
    if (listChanged_)
        republished.Entry = entryOf();
    return republished;
}

bool GFilesThread::ListChangedUnderRun() {
    std::lock_guard<std::mutex> lock(againMutex_);
    return listChanged_;
}
