// The update run: the body of the worker thread.
#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/ListComment.h"
#include "data/LstFile.h"
#include "data/Misc.h"
#include "platform/Files.h"
#include "platform/HttpSession.h"
#include "platform/RunLock.h"
#include "data/ListEntry.h"
#include "update/fetch/PackFetch.h"
#include "update/fetch/PackPrefetch.h"
#include "update/run/GetFilesThr.h"
#include "update/run/LocalFiles.h"
#include "update/unpack/SizeLimits.h"

namespace {

// The end of a run that an unexpected error cut short: shown as failed, no list left behind,
// the buttons back.
void EndFailedRun(GFilesThread& run) noexcept {
    run.Status = GFilesThread::UpdateFailed;
    try {
        run.NoteFailure(FailureKind::RunStopped);
    } catch (...) {
    }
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

bool GFilesThread::TakeList(const std::string& listName, bool lastHost, ListStage& reached) {
    reached = ListStage::Fetched;
    if (!ListPublicKey.empty()) {
        // Not one byte of a list its operator did not sign is used.
        const bool held = CheckListSignature(listName + ".bz2");
        if (signatureHeld_)
            reached = ListStage::Vouched;
        if (!held)
            return false;
    }
    Status.clear();
    ShowStatus();
    try {
        ExtractFile(listName + ".bz2", listName, ListLimit);
    } catch (const std::exception& error) {
        refusalKind_ = FailureKind::ListDamaged;
        if (!ListPublicKey.empty())
            ListRefused = "the update list cannot be unpacked: " + std::string(error.what());
        else  // a refused list tells its reason at the end; this one has no other line
            Log.Failed("the update list cannot be unpacked: " + std::string(error.what()));
        // The player sees the run fail once no host is left to ask.
        if (lastHost) {
            Status = UpdateFailed;
            ShowStatus();
        }
        platform::RemoveFile(listName);
        platform::RemoveFile(listName + ".bz2");
        return false;
    }
    if (!AcceptSignedList(listName)) {
        platform::RemoveFile(listName);
        return false;
    }
    return true;
}

bool GFilesThread::DownloadList(const std::string& listName) {
    // With a signed list any mirror is as good as the origin; without one, the operator chose
    // to trust whichever host answers anyway.
    struct Refusal {
        std::string Host, Reason;
        ListStage Reached;
        FailureKind Kind;
    };
    std::vector<Refusal> refusals;
    std::vector<bool> tried;
    std::vector<std::string> failed;
    bool answered = false;   // a host answered the list's request, if only with an error
    bool unpacked = false;   // a host's list came and could not be unpacked (unsigned runs)
    for (size_t host = hosts_.First(tried); host != UpdateHosts::None; host = hosts_.First(tried)) {
        const std::string url = hosts_.Base(host) + "files.lst.bz2";
        bool unreachable = false;
        std::string answeredBy;
        if (!DownloadFile(url, listName + ".bz2", ListArchiveLimit, &unreachable, &answeredBy)) {
            if (unreachable)
                LeaveHostOut(host, FailureOf(url));
            else
                answered = true;
            failed.push_back(url);
            if (Http().Aborted())
                break;
            continue;
        }
        BaseUrl = hosts_.Base(host);
        Log.ServedBy(BaseUrl);
        // Support must see where a redirected list really came from.
        if (!answeredBy.empty() && answeredBy != url)
            Log.Note("the list came from " + answeredBy + ", redirected from " + url);
        for (const std::string& other : failed)
            Http().Recovered(other);
        failed.clear();
        ListRefused.clear();
        refusalKind_ = FailureKind::SignatureInvalid;
        ListStage reached = ListStage::Fetched;
        if (TakeList(listName, !hosts_.AnyLeft(tried), reached)) {
            ListRefused.clear();
            return true;
        }
        unpacked = unpacked || refusalKind_ == FailureKind::ListDamaged;
        // Each host's list (and signature) stands or falls as a pair: a refused one sends the
        // run on to the next host, which may serve the current list.
        if (!ListRefused.empty()) {
            refusals.push_back({BaseUrl, ListRefused, reached, refusalKind_});
            Log.Note("list refused from " + BaseUrl + ": " + ListRefused);
        }
        if (Terminated() || Http().Aborted())
            break;
    }
    ListRefused.clear();
    listFailure_ = unpacked   ? FailureKind::ListDamaged
                   : answered ? FailureKind::ListNotServed
                              : FailureKind::ServerUnreachable;
    if (!refusals.empty()) {
        // The refusal that got farthest tells most; among equals the first host's, the origin
        // before its mirrors.
        const Refusal* telling = &refusals.front();
        for (const Refusal& refusal : refusals)
            if (refusal.Reached > telling->Reached)
                telling = &refusal;
        listFailure_ = telling->Kind;
        ListRefused = telling->Reason;
        if (refusals.size() > 1)
            ListRefused += " (" + telling->Host + "; every host that answered refused its list, " +
                           std::to_string(refusals.size()) + " in all: see " + RunLog::FileName + ")";
    }
    return false;
}

void GFilesThread::Execute() {
    // Held until the run is over, a failed end included: that end removes the list, which a
    // run waiting for the folder must not have made yet.
    std::optional<platform::RunLock> runLock;
    try {
        // Every request of the run tells the server which build asks, for which installed revision.
        Http().UseAgent(platform::HttpUserAgent(Revision));
        // Every request of the run together, whoever makes it: --connections at most.
        Http().LimitRequests(std::clamp(Connections, 1u, platform::HttpSession::MaxConnections));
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
        std::vector<std::string> bases = {BaseUrl};
        bases.insert(bases.end(), Mirrors.begin(), Mirrors.end());
        hosts_ = UpdateHosts(bases);
        hosts_.UseSlowHostRule(SlowHosts);
        StartRunLog();

        // The file gauge keeps whatever maximum it had while the list comes in.
        if (!DownloadList(listName)) {
            Status = UpdateFailed;
            NoteFailure(listFailure_);
            platform::RemoveFile(listName);
        } else {
            if (platform::FileExists(listName)) {
                Queue.clear();
                int32_t listRev = 0;
                {
                    const TListFile list(listName);
                    listRev = StrToInt(list.ReadValue("settings", "Rev"));
                    ListHasPacks = list.ReadValue("settings", "Packs") == "1";
                    ListPrunes = list.ReadValue("settings", "Prune") == "1";
                    if (UsePacks && ListHasPacks) {
                        prefetch_ = std::make_unique<update::PackPrefetch>(Http(), Connections, &PackMemory);
                        prefetch_->WatchHosts(hosts_, [this](const std::string& line) { Log.Note(line); });
                        // Launchers before bundles never look the keys up.
                        for (const chunks::BundleSet set : {chunks::BundleSet::Packs, chunks::BundleSet::Indexes})
                            prefetch_->UseBundles(update::PacksFolder(hosts_, 0),
                                                  list.ReadValue("settings", chunks::BundleSetting(set)), set);
                    }
                    if (StrToInt(list.ReadValue("settings", "ModHosts")) == 1)
                        PatchHosts(list.ReadSection("hosts"));

                    SelfEntry = list.ReadSection("self").front();
                    if (SelfEntry != ListFail)
                        UpdateSelf(SelfEntry);

                    // Known before the check, which finds the files a queued one may be copied from.
                    const std::vector<ListedFile> listed = ListedFiles(list);
                    local_ = std::make_unique<LocalFiles>(GameDir, ReadTable(), listed);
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
                    KeepWhatTheListMade(listed);
                    local_.reset();
                }
                // A publish under the run gave some files their new entries: the folder would
                // hold some files of one revision, some of the other.
                for (int pass = 1; pass < MostListPasses && ListChangedUnderRun() && Status != UpdateFailed &&
                                   !Terminated();
                     ++pass)
                    listRev = static_cast<int32_t>(GoOverTheListAgain(listName));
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
    prefetch_.reset();
    EndRunLog();
}
