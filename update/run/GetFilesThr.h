#pragma once
// The worker thread of an update run and its main-thread steps. One class, its methods in a
// file per step of the run (update/run/):
//   GetFilesThr.cpp   the session, Terminate      WorkerThread.cpp  Resume, the thread, WaitFor
//   Execute.cpp       the run, the list           ListSignature.cpp the list's signature
//   Hosts.cpp         the hosts file              SelfUpdate.cpp    the updater's own program
//   CheckFiles.cpp    the check, packs asked for  ProcessQueue.cpp  the queue: fetch, unpack, replace
//   Download.cpp      one request, one archive    Extract.cpp       one archive unpacked
//   ListAgain.cpp     the list fetched again      OverTheListAgain.cpp  a pass by a list that changed
//   PruneDropped.cpp  pruning, the kept table     RunReport.cpp     failures, hosts left out, the log
//   ViewSteps.cpp     the main-thread steps
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/ListComment.h"
#include "data/ListEntry.h"
#include "data/Misc.h"
#include "platform/HttpSession.h"
#include "update/fetch/FetchArchive.h"
#include "update/fetch/MemoryBudget.h"
#include "update/fetch/UpdateHosts.h"
#include "update/view/CoalescedView.h"
#include "update/view/GaugeFeed.h"
#include "update/view/Mailbox.h"
#include "update/run/RunEnded.h"
#include "update/run/RunLog.h"
#include "update/run/RunReason.h"
#include "update/view/UpdateView.h"

namespace platform {
class File;
}
namespace update {
class PackPrefetch;
}
class LocalFiles;

class GFilesThread {
public:
    using Fetch = ArchiveFetch;

    // The status a run ends with when anything of it failed; the headless tool tells a failed
    // run by it.
    static constexpr const char* UpdateFailed = "Update Failed";

    // Nothing runs until Resume: fill the run parameters first.
    GFilesThread(UpdateView& view, Mailbox& mailbox);
    virtual ~GFilesThread();
    GFilesThread(const GFilesThread&) = delete;
    GFilesThread& operator=(const GFilesThread&) = delete;

    // The fields the run and its steps work with, in the order the worker declares them.
    int32_t Value = 0;                  // what the next gauge step hands to a gauge
    std::string Status;                 // what the next ShowStatus shows
    std::vector<ListedFile> Queue;      // file entries that need downloading, in the order found
    int32_t CreateBackup = 0;           // 1: keep a copy of each replaced file in "backup"
    int32_t Revision = 0;               // the installed revision
    bool ForceFull = false;             // check the normal files whatever the revisions say
    int32_t GaugeSel = 0;               // SetGaugeMax: 0 the file gauge, 1 the total gauge
    std::string BaseUrl;                // update server base URL; once the list came, the one it came from
    // Further base URLs serving the same layout (the base URL's mirrors), tried after BaseUrl.
    std::vector<std::string> Mirrors;
    // Archive requests under way at once, over as many connections to each host.
    static constexpr unsigned DefaultConnections = platform::HttpSession::DefaultConnections;
    unsigned Connections = DefaultConnections;
    // When a host counts as far slower than the others and is left out (UpdateHosts).
    UpdateHosts::SlowHostRule SlowHosts;
    // Fetch queued files from the site's packs when its list says it has them ("Packs|1"):
    // only the chunks the old copy lacks come over the network. Off: the archives always.
    bool UsePacks = true;
    bool ListHasPacks = false;          // the list's [settings] say "Packs|1"
    // The list's [settings] say "Prune|1": once the run brought the folder to the list, a file
    // the kept table ("torvane.files") names and the list no longer does is removed, if it is
    // still as the table says.
    bool ListPrunes = false;
    // What the queued files cost and saved, counted by the threads that fetch them.
    struct Transfers {
        std::atomic<uint64_t> Downloaded{0};  // bytes of the archives, indexes and packs fetched
        std::atomic<uint64_t> Reused{0};      // bytes of new files taken from their old copies
        std::atomic<uint32_t> FellBack{0};    // files whose pack failed, fetched as archives
        // As the run goes, for views that show what it fetches: the archives' and packs' bytes
        // received so far, and how much more (below 0: less) than the queue's listed sizes the
        // run will fetch, as the packs' plans say once they are made (a file whose pack fails
        // counts its archive again, and what came of its pack) and as archives continue parts
        // an earlier run left.
        std::atomic<uint64_t> Received{0};
        std::atomic<int64_t> Replanned{0};
    };
    Transfers Counts;
    // What the run's pack bodies in memory (indexes, prefetched packs) may take at once, and
    // took: every byte counted as it came.
    update::MemoryBudget PackMemory{update::RunPackMemory};
    std::string SelfEntry;              // first line of the list's "self" section
    std::string GameDir;                // game folder with a trailing separator

    // Above 0 (set before the run starts): the status and gauge steps do not wait for the view,
    // which is handed their latest state at most once this interval, and every "Update Failed"
    // (CoalescedView). 0: each of them is a main-thread step of its own.
    std::chrono::milliseconds ShowInterval{0};

    // Delete the object once Execute has returned (the launcher keeps no reference).
    bool FreeOnTerminate = false;
    // The headless tool never replaces itself: the "self" entry names the Windows launcher.
    bool SelfUpdateAllowed = true;
    // Runs on the main thread (through the mailbox) once Execute has returned, before the
    // worker frees itself.
    std::function<void()> OnTerminate;
    // Why Execute stopped with an error that no step of the run handled; empty otherwise.
    std::string FatalError;
    // The base64 line of the minisign public key the list must be signed with; empty: the
    // list is used unchecked. ListRefused says why a list was not used.
    std::string ListPublicKey;
    std::string ListRefused;
    // What the signed list's trusted comment vouches for once its signature held: the rev it
    // must carry.
    int64_t SignedRev = -1;
    // The channel the run takes signed lists of: a list whose trusted comment names another
    // ("channel:NAME"; none counts as "live") is refused like a bad signature. Unsigned runs
    // have nothing to tell a channel by.
    std::string Channel = minisign::DefaultChannel;
    // The clock a signed list's "expires:" is compared with, in Unix seconds.
    std::function<int64_t()> UnixNow = [] { return static_cast<int64_t>(std::time(nullptr)); };
    // How long a run waits for another run in the same game folder ("torvane.lock") to end.
    std::chrono::milliseconds LockWait{5000};
    // Why each queued file that failed did, in queue order: the file or URL and the cause.
    TStringList Failures;
    // Keep "torvane.log" in the game folder (RunLog.h), its run headed by RunLogHeading.
    bool KeepRunLog = false;
    std::string RunLogHeading = "update run";
    RunLog::Limits RunLogLimits;
    // The log of this run; closed unless KeepRunLog. Steps that run later (mirrors) add to it.
    RunLog Log;

    // Why the run failed: each queued file that failed, then each request that failed and that
    // no later request fetched whole, unless a file's reason names its URL already.
    TStringList FailureReasons();
    // The first thing that made the run fail; none while nothing did. Only the worker's own
    // thread notes it, and only the first note counts.
    std::optional<RunFailure> FirstFailure;
    void NoteFailure(FailureKind kind, const std::string& subject = std::string());
    // A write the local disk refused: full, or refused otherwise.
    void NoteDiskFailure(const std::exception& error);
    // What the view shows under "Update Failed": FirstFailure in a few words, and where the
    // rest is told when the run keeps its log.
    std::string Reason() const;

    void Resume();          // runs Execute on a thread of its own
    void WaitFor();         // waits for Execute to return; not with FreeOnTerminate
    // Asks the run to stop: it ends at its next file or at its next step on the main thread; a
    // transfer under way ends at once (and fails).
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Set once the thread is done, after OnTerminate and after a worker that frees itself is
    // gone; the main thread can wait for it without keeping the worker.
    std::shared_ptr<RunEnded> Ended() const { return ended_; }

    // The whole run.
    void Execute();

    // Main-thread steps: each runs on the main thread while the worker waits; with ShowInterval
    // the status and gauge ones are only noted for the view (CoalescedView).
    void ShowStatus();
    void SetGaugeMax();
    void SetFileProgress();
    void SetTotalProgress();
    // Byte counts of this worker's transfers and unpacking on the file gauge, through
    // SetFileProgress.
    GaugeFeed FileGaugeFeed();
    void ReportRevision();
    void LockButtons();
    void UnlockButtons();
    // The queue's listed sizes added up, for views that count bytes.
    void ReportQueueBytes(uint64_t bytes);

    // Appends every entry of lines whose file is missing or different to Queue.
    void CheckFiles(const TStringList& lines);
    // true when the URL answered and its whole body, of at most byteLimit bytes, is in fileName;
    // otherwise no file is left (a longer body is stopped there). unreachable, when given, tells
    // whether the host of a failed request is better left alone (HostUnreachable); answeredBy,
    // the URL that finally answered, after redirects.
    bool DownloadFile(const std::string& url, const std::string& fileName, uint64_t byteLimit,
                      bool* unreachable = nullptr, std::string* answeredBy = nullptr);
    // A queued file's archive (listedSize: the entry's size field): continues the part an
    // earlier run left when the server still has the same archive, else fetches it whole.
    Fetch DownloadArchive(const std::string& url, const std::string& archiveName, int64_t listedSize);
    // Fetches the list's ".minisig" and checks the list against it; false, with the list and
    // its signature removed and ListRefused set, when the check fails.
    bool CheckListSignature(const std::string& listArchive);
    // For a signed run, once the list is unpacked: its Rev must be the one the signature
    // vouches for and no older than the folder's "torvane.state", which then records it. false,
    // with ListRefused set, when the list is refused; unsigned runs pass untouched.
    bool AcceptSignedList(const std::string& listName);
    // Unpacks a ".bz2" archive into target, then deletes the archive. The target is never larger
    // than sizeLimit; without one (or 0), than UnpackLimit of the archive's size (SizeLimits.h).
    void ExtractFile(const std::string& archiveName, const std::string& targetName);
    void ExtractFile(const std::string& archiveName, const std::string& targetName, uint64_t sizeLimit);
    void DecompressStream(platform::File& archive, platform::File& target, uint64_t sizeLimit);
    // Replaces the updater's own program when the "self" entry differs from it.
    void UpdateSelf(const std::string& entry);
    // Aligns the system's hosts file with the list's "hosts" section.
    void PatchHosts(const TStringList& lines);
    void PatchHostsFile(const TStringList& lines, const std::string& hostsPath);

    // A file whose archive unpacked to other bytes than its entry vouches for on every host may
    // be of a publish that came after the run took its list: a publish replaces archives in
    // place. The list is fetched again (with its signature, checked as usual) once per run, from
    // the host that served it, by the first such file; safe from any thread.
    struct Republished {
        bool Changed = false;             // the list fetched again differs, and was taken
        std::optional<ListedFile> Entry;  // the file's entry there; none when it names it no more
    };
    // failedDigest: the digest the file failed with, which may already be one of a list fetched
    // again; that list is fetched anew then (a few times a run at most).
    Republished RepublishedEntry(const std::string& path, const std::string& failedDigest);
    // ListAgainWait, or less when the run is stopped.
    void WaitBeforeListAgain();
    // Lists fetched again while one pass of the run goes on, at most.
    static constexpr int MostListsAgain = 3;
    // Before the list is asked for once more when it came back unchanged.
    static constexpr std::chrono::milliseconds ListAgainWait{1000};
    // Passes of a run over every file, at most: the list it took, then each list that changed
    // under it (GoOverTheListAgain).
    static constexpr int MostListPasses = 4;

    // Every request of the run goes through this one session.
    platform::HttpSession& Http();
    // The base URL and its mirrors, once the run began.
    UpdateHosts& Hosts() { return hosts_; }
    // Leaves the host out for the rest of the run (UpdateHosts::Unreachable), keeping why for
    // the log; safe from any thread.
    void LeaveHostOut(size_t host, const std::string& why);
    // Why the session's last failed request for url failed, as the session tells it
    // ("<why>: <URL>").
    std::string FailureOf(const std::string& url);
    // The session's time limits instead of the product's (before Resume).
    void UseHttpLimits(const platform::HttpLimits& limits);

protected:
    void Synchronize(const std::function<void()>& step);

private:
    void ProcessQueue();
    // The kept table read for this run; none, said in the log, when it is missing or damaged.
    std::optional<std::vector<ListEntry>> ReadTable();
    // After a run that brought the folder to the list of entries listed: the files it drops
    // removed when the list asks for it, then the list's table kept.
    void PruneDropped();
    // Once the folder holds the list: prunes what it drops (when it asks) and keeps its table.
    void KeepWhatTheListMade(const std::vector<ListedFile>& listed);
    void KeepTable(const std::vector<ListedFile>& listed);
    // Asks ahead for the pack index of Queue[i] (and the whole pack of a small file with no copy
    // yet), once queued, while the check goes on.
    void WantPack(size_t i);
    // The list from the first host whose list is taken, which BaseUrl then names: a host whose
    // list (or signature) is refused is left for the next one. false when no host served a list
    // that was taken; ListRefused then says why the most telling refusal was made.
    bool DownloadList(const std::string& listName);
    // How far a host's list got before it was refused; a farther refusal tells more of the
    // site's state than a nearer one (a list that vouches for the wrong revision means more
    // than a signature that a mirror has not copied yet).
    enum class ListStage { Fetched, Vouched };
    // Checks and unpacks the list just fetched from BaseUrl; false, with ListRefused set and
    // nothing of it left, when it is refused. reached: how far it got.
    bool TakeList(const std::string& listName, bool lastHost, ListStage& reached);
    // Why the run's list came from no host, for FirstFailure (DownloadList).
    FailureKind listFailure_ = FailureKind::ServerUnreachable;
    // Why the list of the host just asked was refused, beside ListRefused.
    FailureKind refusalKind_ = FailureKind::SignatureInvalid;
    // Why each host left out was, by host: the first failure that did it.
    std::mutex leftOutMutex_;
    std::vector<std::string> leftOutWhy_;
    // The log's first lines once the game folder is known, and its last ones; neither raises.
    void StartRunLog() noexcept;
    void EndRunLog() noexcept;
    void ThreadMain();
    // The view's latest-state reports when ShowInterval asks for them; null otherwise.
    CoalescedView* Coalesced();

    UpdateView& view_;
    Mailbox& mailbox_;
    std::unique_ptr<CoalescedView> coalesced_;
    std::atomic<bool> terminated_{false};
    const std::shared_ptr<RunEnded> ended_ = std::make_shared<RunEnded>();
    std::unique_ptr<platform::HttpSession> http_;
    // While a run takes packs: what of them is asked for ahead (PackPrefetch). Gone before the
    // session.
    std::unique_ptr<update::PackPrefetch> prefetch_;
    // Once the list came: the kept table and the files found up to date (LocalFiles.h).
    std::unique_ptr<LocalFiles> local_;
    UpdateHosts hosts_;
    // The list fetched again (RepublishedEntry), once.
    void FetchListAgain();
    // Once the queue is done and the list changed under it: the list fetched again becomes the
    // run's (listName, and torvane.state for a signed one), and every file is checked and
    // fetched by it, so the folder ends as one revision. Returns that revision.
    int64_t GoOverTheListAgain(const std::string& listName);
    bool ListChangedUnderRun();
    // The revision the signature at signatureUrl vouches for over listArchive, checked as a
    // run's list is; SignatureError or IoError when it does not hold.
    int64_t SignedRevisionOf(const std::string& listArchive, const std::string& signatureUrl);
    std::mutex againMutex_;
    bool askedAgain_ = false;
    bool listChanged_ = false;
    int listsAgain_ = 0;  // fetched in this pass
    std::vector<ListedFile> againEntries_;
    std::string againText_;  // the list fetched again, once it changed
    int64_t againRev_ = 0;
    // The list paths of the files this run put where there was none (ProcessQueue's loop).
    std::vector<std::string> madeByRun_;
    // The last list's signature was made with ListPublicKey over its bytes, whatever it says.
    bool signatureHeld_ = false;
    std::thread thread_;
};
