// Another pass over every file, by the list that changed under the run: the folder ends as one
// revision, never a mix of two publishes.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/ListEntry.h"
#include "data/LstFile.h"
#include "data/Misc.h"
#include "platform/File.h"
#include "platform/Files.h"
#include "update/run/AcceptedRevision.h"
#include "update/run/GetFilesThr.h"
#include "update/run/LocalFiles.h"

int64_t GFilesThread::GoOverTheListAgain(const std::string& listName) {
    std::string text;
    int64_t rev = 0;
    {
        std::lock_guard<std::mutex> lock(againMutex_);
        text = againText_;
        rev = againRev_;
        askedAgain_ = listChanged_ = false;
        listsAgain_ = 0;
        againEntries_.clear();
        againText_.clear();
    }
    {
        platform::File list(listName, platform::File::Mode::CreateTruncate);
        list.Write(text.data(), text.size());
        list.Close();
    }
    // Checked as it was fetched again; the folder records it now that the run goes by it.
    if (!ListPublicKey.empty()) {
        const std::string statePath = GameDir + AcceptedRevisionFile;
        const std::optional<int64_t> accepted = ReadAcceptedRevision(statePath);
        if (!accepted || *accepted < rev)
            WriteAcceptedRevision(statePath, rev);
    }
    Log.Note("every file is checked again by revision " + std::to_string(rev) + ", the list that changed under the run");
    const std::string status = Status;
    Queue.clear();
    const TListFile list(listName);
    // A file the run itself put there by an earlier list goes when this one names it no more,
    // as if the run had taken this list from the start; the player's own files all stay.
    std::vector<std::string> named;
    for (const char* section : {"files_critical", "files_normal"})
        for (const std::string& line : list.ReadSection(section))
            if (line != ListFail)
                named.push_back(ReadListedFile(line).Path);
    std::vector<std::string> made;
    for (const std::string& path : madeByRun_) {
        if (std::any_of(named.begin(), named.end(),
                        [&path](const std::string& name) { return ListPathKey(name) == ListPathKey(path); })) {
            made.push_back(path);
            continue;
        }
        platform::RemoveFile(GameDir + platform::LocalPath(path));
        Log.Note(path + ": removed: the run put it there by an earlier list, and revision " + std::to_string(rev) +
                 " names it no more");
    }
    madeByRun_ = std::move(made);
    ListPrunes = list.ReadValue("settings", "Prune") == "1";
    const std::vector<ListedFile> listed = ListedFiles(list);
    // The table the folder kept before the run still says what it last applied: the first
    // list did not get that far.
    local_ = std::make_unique<LocalFiles>(GameDir, ReadTable(), listed);
    CheckFiles(list.ReadSection("files_critical"));
    if (ForceFull || Revision < rev)
        CheckFiles(list.ReadSection("files_normal"));
    if (Queue.empty())
        Status = status;  // what the files before came to
    else
        ProcessQueue();
    KeepWhatTheListMade(listed);
    local_.reset();
    return rev;
}
