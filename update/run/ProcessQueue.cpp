// Processing the queue: every queued file fetched, kept as a backup if asked, and unpacked
// over its old copy, in queue order. Fetching and unpacking run ahead of this loop on other
// threads (RunAhead); the loop shows each file's steps in order and alone replaces game files.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/Misc.h"
#include "platform/CoreCount.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Files.h"
#include "platform/HttpSession.h"
#include "update/unpack/BZip2Failure.h"
#include "update/unpack/DecodeThreads.h"
#include "update/fetch/ResumeRecord.h"
#include "update/fetch/UpdateHosts.h"
#include "update/fetch/FetchArchive.h"
#include "update/fetch/PackPrefetch.h"
#include "update/fetch/PackAssembly.h"
#include "update/fetch/PackFetch.h"
#include "data/md5.h"
#include "update/run/Backup.h"
#include "update/run/FolderFlushes.h"
#include "update/run/LocalFiles.h"
#include "update/view/Gauge.h"
#include "update/run/GetFilesThr.h"
#include "data/ListEntry.h"
#include "platform/OrderedPool.h"
#include "update/view/GaugeFeed.h"
#include "update/ahead/RunAhead.h"
#include "platform/ScopedRemove.h"
#include "update/unpack/SizeLimits.h"
#include "update/unpack/UnpackArchive.h"
#include "data/WorkingNames.h"

namespace {

// A file's failures that send the run to the list fetched again: the first, then one more for
// a publish that came after that list.
constexpr int ListAsksPerFile = 2;

// Jobs ahead of the loop: enough to keep every core unpacking while the next archives come in,
// few enough that the working files stay small.
constexpr size_t JobsAhead = 64;
constexpr uint64_t ArchiveBytesAhead = 64ull << 20;
// Archives up to this size are fetched into memory and unpacked from there, without a file of
// their own: with at most JobsAhead of them waiting, they hold a few MiB at most.
constexpr size_t InMemoryUpTo = 256 * 1024;

struct QueuedFile {
    const ListedFile* Entry = nullptr;  // the queued entry, read by the check
    std::string Local;  // GameDir + local path
    std::string Path;   // the archive's path below a base URL
    std::string Url;    // the archive's URL on the host it came from (or last failed on)
    std::vector<bool> TriedHosts;  // each host is asked once per file
    // The entry's digest and size, or those of the list fetched again (RepublishedEntry);
    // written by the fetching thread first, then by the unpacking one only.
    std::string Digest;
    int64_t Size = 0;
    // The list fetched again names the file no more: nothing of it is written.
    bool Skipped = false;
    // Every host asked answered with an archive larger than listed, or with none (404, 410):
    // what a publish after the run took its list leaves (FetchFromHosts).
    bool OtherOnEveryHost = false;
    // Written by the fetching thread before the loop or an unpacking thread looks at them.
    uint64_t ArchiveSize = 0;
    // ArchiveSize as the fetch left it, for the loop's gauge: unpacking may fetch the archive
    // again from another host meanwhile.
    uint64_t ShownSize = 0;
    bool InMemory = false;
    std::string Archive;  // the archive's bytes when InMemory
    // The unpacked working file, between unpacking and settling.
    std::optional<platform::File> Work;
    // Why the fetch did not bring the whole archive, naming the URL.
    std::string FetchFailure;
    // The working file came assembled from the pack: nothing to unpack.
    bool FromPack = false;
    // This run wrote to the file's archive: after a disk failure nothing of it may stay, while a
    // part an earlier run left for resuming, untouched since, stays for the next run.
    bool ArchiveOfThisRun = false;
    // The list path of a local file with the listed bytes, to copy instead of downloading; ""
    // when there is none. Set before anything runs ahead.
    std::string CopyFrom;
    // The working file is that copy, checked: nothing to fetch or unpack.
    bool Copied = false;
};

// Both "x" and "X" name the same file on Windows; elsewhere this only orders a little more.
std::string SameFileKey(const std::string& path) {
    std::string key = path;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

// Raised by a fetch's progress once its host was left out for being far slower than another.
struct LeftSlowHost : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A request to a host, timed for its rate (UpdateHosts::Began, Ended).
class TimedRequest {
public:
    TimedRequest(UpdateHosts& hosts, size_t host) : hosts_(hosts), host_(host) {
        hosts_.Began(host_, UpdateHosts::Clock::now());
    }
    ~TimedRequest() { hosts_.Ended(host_, UpdateHosts::Clock::now()); }
    TimedRequest(const TimedRequest&) = delete;
    TimedRequest& operator=(const TimedRequest&) = delete;

private:
    UpdateHosts& hosts_;
    const size_t host_;
};

// The archive from the hosts of the run, one after another until one gives it whole: each host
// the file has not tried yet, spread over the hosts for the files of a run. The outcome is
// NotOpened only when no host opened it; otherwise the last that did tells.
ArchiveFetch FetchFromHosts(GFilesThread& run, platform::HttpSession& http, UpdateHosts& hosts, QueuedFile& file,
                            size_t index, const FetchProgress& progress, std::atomic<uint64_t>& downloaded,
                            RunLog& log, GFilesThread::Transfers* live = nullptr) {
    ArchiveFetch outcome = ArchiveFetch::NotOpened;
    std::vector<std::string> failedUrls;
    std::string failures;
    bool asked = false, otherEverywhere = true;
    file.OtherOnEveryHost = false;
    for (size_t host = hosts.Next(index, file.TriedHosts); host != UpdateHosts::None;
         host = hosts.Next(index, file.TriedHosts)) {
        file.Url = hosts.Base(host) + file.Path;
        // The host's bytes tell its rate; once it is left out for a slow one, the file goes to
        // the next host, if there is one, instead of waiting for it.
        bool first = true;
        uint64_t seen = 0;
        const FetchProgress measured = [&](uint64_t got, uint64_t whole) {
            if (!first && got > seen) {
                const std::string leftOut = hosts.Delivered(host, got - seen, UpdateHosts::Clock::now());
                if (!leftOut.empty())
                    log.Note(leftOut);
                if (live)
                    live->Received += got - seen;
            } else if (first && live && got > 0) {
                // The part an earlier run left: this run fetches that much less.
                live->Replanned -= static_cast<int64_t>(got);
            }
            first = false;
            seen = got;
            if (hosts.Slow(host) && hosts.AnyLeft(file.TriedHosts))
                throw LeftSlowHost(file.Url + ": the host delivers far slower than the run's others; asked of the next");
            if (progress)
                progress(got, whole);
        };
        FetchedArchive fetched;
        try {
            const TimedRequest timed(hosts, host);
            fetched = FetchArchive(http, file.Url, file.Local + ".bz2", file.Size, measured, InMemoryUpTo);
        } catch (const LeftSlowHost& slow) {
            fetched.Outcome = ArchiveFetch::CutShort;
            fetched.Failure = slow.what();
        }
        if (fetched.Outcome == ArchiveFetch::Complete) {
            file.ArchiveSize = fetched.Size;
            file.InMemory = fetched.InMemory;
            file.Archive = std::move(fetched.Bytes);
            file.FetchFailure.clear();
            downloaded += fetched.Size;
            // What the other hosts could not give is no failure of the run.
            for (const std::string& url : failedUrls)
                http.Recovered(url);
            return ArchiveFetch::Complete;
        }
        const std::string why = fetched.Failure.empty() ? file.Url + ": cannot be fetched" : fetched.Failure;
        if (fetched.Unreachable)
            run.LeaveHostOut(host, why);
        if (fetched.Outcome != ArchiveFetch::NotOpened)
            outcome = fetched.Outcome;
        asked = true;
        otherEverywhere = otherEverywhere && (fetched.Outcome == ArchiveFetch::TooLarge || fetched.Gone);
        failedUrls.push_back(file.Url);
        failures += (failures.empty() ? "" : "; ") + why;
        if (http.Aborted())
            break;
    }
    if (failures.empty() && !http.Aborted())
        failures = file.Url + ": not asked: every host of the run refused a connection or ran out of time";
    file.FetchFailure = failures;
    file.OtherOnEveryHost = asked && otherEverywhere;
    return outcome;
}

// Whether any host of the run is still asked: when none is, no file failed of its own.
bool AnyHostLeft(const UpdateHosts& hosts) {
    for (size_t host = 0; host < hosts.Count(); ++host)
        if (!hosts.Skipped(host))
            return true;
    return false;
}

// The size of the archive at path, or -1 when there is none.
int64_t ArchiveBytes(const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<int64_t>(size);
}

// FetchFromHosts, noting whether this run wrote to the file's archive. When the local disk
// refuses a write of it, the part and its record go at once: they would only fill what room
// is left, and no other host would help.
ArchiveFetch FetchArchiveOfRun(GFilesThread& run, platform::HttpSession& http, UpdateHosts& hosts, QueuedFile& file,
                               size_t index, const FetchProgress& progress, std::atomic<uint64_t>& downloaded,
                               RunLog& log, GFilesThread::Transfers* live = nullptr) {
    const std::string archive = file.Local + ".bz2";
    const int64_t before = ArchiveBytes(archive);
    try {
        const ArchiveFetch fetched = FetchFromHosts(run, http, hosts, file, index, progress, downloaded, log, live);
        file.ArchiveOfThisRun = file.ArchiveOfThisRun || ArchiveBytes(archive) != before;
        return fetched;
    } catch (const platform::LocalWriteError&) {
        file.ArchiveOfThisRun = true;
        platform::RemoveFile(archive);
        RemoveResumeRecord(archive);
        throw;
    }
}

// The file from its pack on one of the run's hosts, assembled into its working file with the
// chunks its old copy already has. false when anything of that failed: the working file is
// gone then, and the archive takes over. The file gauge follows the share of the pack's bytes
// to fetch that came in.
bool FetchFromPackHost(GFilesThread& run, platform::HttpSession& http, UpdateHosts& hosts,
                       update::PackPrefetch* prefetch,
                       update::MemoryBudget& memory, QueuedFile& file, size_t index, RunAhead::Progress& progress,
                       GFilesThread::Transfers& counts, RunLog& log) {
    std::vector<bool> tried;
    const size_t host = hosts.Next(index, tried);
    if (host == UpdateHosts::None || !update::IsPackName(file.Entry->Digest))
        return false;
    const std::string packs = hosts.Base(host) + "packs/";
    const std::string indexUrl = packs + file.Entry->Digest + ".idx";
    const std::string packUrl = packs + file.Entry->Digest + ".zst";
    const double listed = static_cast<double>(file.Entry->Size);
    // What the plan fetches in place of the listed archive, once it is made; and what came.
    std::atomic<uint64_t> planned{0};
    std::atomic<uint64_t> seen{0};
    const auto fallBack = [&](const std::string& why) {
        ++counts.FellBack;
        // The archive comes after all, besides what came of the pack.
        if (const uint64_t plan = planned.exchange(0))
            counts.Replanned += file.Entry->Size - static_cast<int64_t>(plan);
        counts.Replanned += static_cast<int64_t>(seen.load());
        log.Note("taking the archive for " + file.Entry->Path + ": " + why);
        // The archive stands in for the pack: its failure is none of the run's.
        http.Recovered(indexUrl);
        http.Recovered(packUrl);
        return false;
    };
    update::PackPrefetch::Prefetched prefetched, prefetchedPack;
    if (prefetch) {
        prefetched = prefetch->Take(indexUrl);
        prefetchedPack = prefetch->Take(packUrl);
    }
    if (prefetched.Unreachable || prefetchedPack.Unreachable) {
        // Not asked again: the archive comes from the next host.
        run.LeaveHostOut(host, run.FailureOf(prefetched.Unreachable ? indexUrl : packUrl));
        return fallBack((prefetched.Unreachable ? indexUrl : packUrl) + ": the host gave no answer in time");
    }
    try {
        // The pack's bytes tell the host's rate too; once it is left out for a slow one, the
        // archive comes from another host instead.
        const TimedRequest timed(hosts, host);
        const auto fromPack = [&](std::optional<std::string> packBytes) {
            return update::FetchFromPack(
                http, packs, file.Entry->Digest, file.Local, file.Local + WorkSuffix,
                [&](uint64_t received, uint64_t toFetch) {
                    uint64_t none = 0;
                    if (toFetch > 0 && planned.compare_exchange_strong(none, toFetch))
                        counts.Replanned += static_cast<int64_t>(toFetch) - file.Entry->Size;
                    const uint64_t before = seen.exchange(received);
                    if (received > before) {
                        counts.Received += received - before;
                        const std::string leftOut = hosts.Delivered(host, received - before, UpdateHosts::Clock::now());
                        if (!leftOut.empty())
                            log.Note(leftOut);
                    }
                    if (hosts.Slow(host) && hosts.AnyLeft(std::vector<bool>()))
                        throw LeftSlowHost(packUrl + ": the host delivers far slower than the run's others");
                    progress.Report(toFetch == 0 ? 0 : static_cast<uint64_t>(listed * received / toFetch));
                },
                // No more than its archive could unpack to.
                UnpackLimit(static_cast<uint64_t>(file.Entry->Size)), std::move(prefetched.Bytes),
                std::move(packBytes), &memory);
        };
        update::PackFetchResult got;
        if (prefetchedPack.FromBundle || prefetched.FromBundle) {
            // A member of a bundle that does not check leaves the file its own pack (or index),
            // then its archive.
            try {
                got = fromPack(std::move(prefetchedPack.Bytes));
            } catch (const update::PackFetchError& error) {
                if (http.Aborted())
                    throw;
                if (const uint64_t plan = planned.exchange(0))
                    counts.Replanned += file.Entry->Size - static_cast<int64_t>(plan);
                counts.Replanned += static_cast<int64_t>(seen.exchange(0));
                log.Note("taking the pack of its own for " + file.Entry->Path + ": " + error.what());
                prefetched.Bytes.reset();
                prefetched.Hold.Release();
                got = fromPack(std::nullopt);
            }
        } else {
            got = fromPack(std::move(prefetchedPack.Bytes));
        }
        // A request of several ranges brings the lines around its parts too, past the plan.
        if (const uint64_t plan = planned.load(); plan > 0 && seen.load() > plan)
            counts.Replanned += static_cast<int64_t>(seen.load() - plan);
        counts.Downloaded += got.Fetched;
        counts.Reused += got.Reused;
        file.ArchiveSize = file.ShownSize = got.Fetched;
        file.FromPack = true;
        return true;
    } catch (const RunAheadStopped&) {
        throw;
    } catch (const platform::LocalWriteError&) {
        // The disk, not the pack: the archive would be downloaded only to fail the same.
        progress.Report(progress.Value());
        throw;
    } catch (const std::exception& error) {
        // A stop that cut the pack short is no reason to fall back.
        progress.Report(progress.Value());
        if (http.Aborted())
            return false;
        const auto* packError = dynamic_cast<const update::PackFetchError*>(&error);
        if (packError && packError->Unreachable)
            run.LeaveHostOut(host, error.what());
        return fallBack(error.what());
    }
}

// The file copied from the local file its CopyFrom names into its working file, its digest
// checked as the bytes go by. false when anything of that failed (the working file is gone then):
// the file is fetched instead. The file gauge follows the share of the bytes copied.
bool CopyFromLocal(const std::string& gameDir, QueuedFile& file, RunAhead::Progress& progress, RunLog& log,
                   std::atomic<uint64_t>& reused) {
    const std::string source = gameDir + platform::LocalPath(file.CopyFrom);
    const std::string work = file.Local + WorkSuffix;
    ScopedRemove removeWork;
    removeWork.Arm(work);
    try {
        platform::File in(source, platform::File::Mode::ReadDenyWrite);
        const uint64_t size = in.Size();
        const double listed = static_cast<double>(file.Entry->Size);
        platform::File out(work, platform::File::Mode::CreateTruncate);
        TDigestContext context;
        DigestInit(context);
        std::vector<char> buffer(1 << 20);
        uint64_t copied = 0;
        for (;;) {
            const size_t read = in.Read(buffer.data(), buffer.size());
            if (read == 0)
                break;
            DigestUpdate(context, buffer.data(), read);
            out.Write(buffer.data(), read);
            copied += read;
            progress.Report(size == 0 ? 0 : static_cast<uint64_t>(listed * static_cast<double>(std::min(copied, size)) / static_cast<double>(size)));
        }
        // Made durable when it settles, as every working file is.
        out.Close();
        if (DigestToHex(DigestFinal(context)) != file.Digest) {
            log.Note("not copied: " + file.Entry->Path + " from " + file.CopyFrom + ": its bytes changed; fetched instead");
            return false;
        }
        reused += copied;
    } catch (const RunAheadStopped&) {
        throw;
    } catch (const std::exception& error) {
        progress.Report(progress.Value());
        log.Note("not copied: " + file.Entry->Path + " from " + file.CopyFrom + ": " + error.what() + "; fetched instead");
        return false;
    }
    removeWork.Release();
    file.Copied = true;
    return true;
}

// One per core: more decoders than cores only take turns and crowd each other out of the
// caches (measured: a third more CPU time with two per core).
unsigned UnpackThreads() { return platform::CoreCount(); }
// Files waiting for the disk at once, where each is flushed on its own: the disk sorts out
// several better than one at a time. Where one flush puts a whole batch on the disk, one thread
// does: while it waits, the next batch gathers, and flushes side by side would only each wait
// for the whole file system.
constexpr unsigned SettleThreads = 4;
unsigned SettlersFor(const std::string& gameDir) { return platform::FlushesTogether(gameDir) ? 1 : SettleThreads; }

}  // namespace

void GFilesThread::ProcessQueue() {
    if (Queue.empty()) {
        Status.clear();
        return;
    }
    GaugeSel = 1;
    Value = static_cast<int32_t>(Queue.size()) - 1;
    SetGaugeMax();

    std::vector<QueuedFile> files(Queue.size());
    std::vector<RunAhead::Job> jobs(Queue.size());
    for (size_t i = 0; i < Queue.size(); ++i) {
        QueuedFile& file = files[i];
        const ListedFile& entry = Queue[i];
        file.Entry = &entry;
        // A path that leads out of the game folder or names a device is never fetched, backed
        // up or written.
        jobs[i].Skip = !entry.Safe;
        if (!entry.Safe)
            continue;
        // A size that is not a number stops the run before anything is fetched.
        if (!entry.SizeProblem.empty())
            throw platform::ConversionError(entry.SizeProblem);
        file.Local = GameDir + platform::LocalPath(entry.Path);
        file.Path = ReplaceAll(entry.Path, "\\", "/") + ".bz2";
        file.Url = BaseUrl + file.Path;
        file.Digest = entry.Digest;
        file.Size = entry.Size;
        if (local_)
            file.CopyFrom = local_->Source(entry.Digest, entry.Path);
        jobs[i].Key = SameFileKey(file.Local);
        // A copy holds no archive while it waits, and needs no decoder.
        jobs[i].Weight = file.CopyFrom.empty() ? static_cast<uint64_t>(entry.Size) : 0;
        jobs[i].Wide = WorthThreads(jobs[i].Weight);
    }

    // Shared by every large archive of the run, and started only when there is one; small ones
    // are unpacked on their own thread.
    std::optional<DecodeThreads> decoderThreads;
    if (std::any_of(jobs.begin(), jobs.end(), [](const RunAhead::Job& job) { return job.Wide; }))
        decoderThreads.emplace();
    DecodeThreads* const decoders = decoderThreads ? &*decoderThreads : nullptr;
    platform::HttpSession& http = Http();
    UpdateHosts& hosts = Hosts();
    const bool packs = UsePacks && ListHasPacks;
    // The check wants no more: the packs it held back for bundles go out now.
    if (prefetch_)
        prefetch_->CheckDone();
    RunAhead::Stages stages;
    stages.Fetch = [this, &files, &http, &hosts, packs](size_t i, RunAhead::Progress& progress) {
        QueuedFile& file = files[i];
        const std::string folder = platform::ParentDirectory(file.Local);
        if (!platform::DirectoryExists(folder))
            platform::ForceDirectories(folder);
        if (!file.CopyFrom.empty() && CopyFromLocal(GameDir, file, progress, Log, Counts.Reused))
            return ArchiveFetch::Complete;
        if (packs && FetchFromPackHost(*this, http, hosts, prefetch_.get(), PackMemory, file, i, progress, Counts, Log))
            return ArchiveFetch::Complete;
        const auto fetchArchive = [&] {
            const ArchiveFetch fetched = FetchArchiveOfRun(
                *this, http, hosts, file, i, [&progress](uint64_t received, uint64_t) { progress.Report(received); },
                Counts.Downloaded, Log, &Counts);
            file.ShownSize = file.ArchiveSize;
            return fetched;
        };
        ArchiveFetch fetched = fetchArchive();
        // A publish after the run took its list replaced the archive with a larger one, or
        // took it away with a file it no longer lists; the new entry may meet a later one.
        for (int asked = 0; asked < ListAsksPerFile && fetched != ArchiveFetch::Complete && file.OtherOnEveryHost &&
                            !http.Aborted();
             ++asked) {
            const Republished again = RepublishedEntry(file.Entry->Path, file.Digest);
            if (again.Changed && !again.Entry) {
                file.Skipped = true;
                file.FetchFailure.clear();
                Log.Note(file.Entry->Path + ": skipped, the list changed and names it no more");
                return ArchiveFetch::Complete;
            }
            if (!again.Changed || (again.Entry->Digest == file.Digest && again.Entry->Size == file.Size) ||
                !again.Entry->Safe || !again.Entry->SizeProblem.empty())
                break;
            file.Digest = again.Entry->Digest;
            file.Size = again.Entry->Size;
            file.TriedHosts.clear();
            const std::string before = file.FetchFailure;
            fetched = fetchArchive();
            if (fetched != ArchiveFetch::Complete)
                file.FetchFailure = before + "; the list changed: fetched again for its new entry; " + file.FetchFailure;
        }
        return fetched;
    };
    stages.Unpack = [this, &files, &http, &hosts, decoders](size_t i, RunAhead::Progress& progress) {
        QueuedFile& file = files[i];
        if (file.Skipped)
            return;
        if (file.FromPack || file.Copied) {
            // Assembled or copied, and checked already; kept open for settling.
            file.Work.emplace(file.Local + WorkSuffix, platform::File::Mode::Append);
            progress.Report(file.ShownSize);
            return;
        }
        const auto report = [&progress](uint64_t position) { progress.Report(position); };
        // Only the very file the list vouches for may replace a game file.
        UnpackRules rules;
        rules.Digest = file.Digest;
        std::string failures;  // why, from each host tried
        bool refetched = false;  // another host was asked
        int askedList = 0;  // of the list fetched again
        for (;;) {
            rules.SizeLimit = UnpackLimit(file.ArchiveSize);
            try {
                if (file.InMemory) {
                    // Gone once unpacked, or once it failed to.
                    const std::string archive = std::move(file.Archive);
                    file.Work.emplace(
                        UnpackBytes(archive, file.Local + ".bz2", file.Local + WorkSuffix, decoders, report, rules));
                } else {
                    file.Work.emplace(
                        UnpackArchive(file.Local + ".bz2", file.Local + WorkSuffix, decoders, report, rules));
                }
                return;
            } catch (const std::exception& error) {
                // A damaged archive, or one that is not the listed file, may be whole on another
                // host; a disk that fails would fail the same there.
                if (!dynamic_cast<const BZip2Error*>(&error) && !dynamic_cast<const UnpackRefused*>(&error))
                    throw;
                failures += (failures.empty() ? "" : "; ") + std::string(error.what()) + " (from " + file.Url + ")";
                if (hosts.AnyLeft(file.TriedHosts)) {
                    refetched = true;
                    const ArchiveFetch again = FetchArchiveOfRun(
                        *this, http, hosts, file, i, [&progress](uint64_t received, uint64_t) { progress.Report(received); },
                        Counts.Downloaded, Log);
                    if (again == ArchiveFetch::Complete)
                        continue;
                    failures += "; " + file.FetchFailure;
                }
                // Other bytes on every host: the archive may be of a publish after the run's list.
                if (askedList < ListAsksPerFile && dynamic_cast<const DigestMismatch*>(&error) && !http.Aborted()) {
                    ++askedList;
                    const Republished again = RepublishedEntry(file.Entry->Path, file.Digest);
                    if (again.Changed && !again.Entry) {
                        platform::RemoveFile(file.Local + ".bz2");
                        RemoveResumeRecord(file.Local + ".bz2");
                        file.Skipped = true;
                        Log.Note(file.Entry->Path + ": skipped, the list changed and names it no more");
                        return;
                    }
                    if (again.Changed && again.Entry->Digest != file.Digest && again.Entry->Safe &&
                        again.Entry->SizeProblem.empty()) {
                        file.Digest = rules.Digest = again.Entry->Digest;
                        file.Size = again.Entry->Size;
                        file.TriedHosts.clear();
                        refetched = true;
                        failures += "; the list changed: fetched again for its new entry";
                        const ArchiveFetch renewed = FetchFromHosts(
                            *this, http, hosts, file, i, [&progress](uint64_t received, uint64_t) { progress.Report(received); },
                            Counts.Downloaded, Log);
                        if (renewed == ArchiveFetch::Complete)
                            continue;
                        failures += "; " + file.FetchFailure;
                    }
                }
                // Nothing of this file may stay behind, not even a part another host left.
                platform::RemoveFile(file.Local + ".bz2");
                RemoveResumeRecord(file.Local + ".bz2");
                // With no other host to ask, the file fails as it always did.
                if (!refetched)
                    throw;
                throw UnpackRefused(failures);
            }
        }
    };
    // On the disk before it can replace anything; waiting for the disk is left to threads of
    // their own, so that the unpacking ones keep the cores busy, and the files waiting go on
    // the disk together.
    stages.Settle = [&files](const std::vector<size_t>& batch) {
        std::vector<platform::File> work;
        std::vector<size_t> of;  // the place in batch of each file in work
        work.reserve(batch.size());
        for (size_t k = 0; k < batch.size(); ++k) {
            QueuedFile& file = files[batch[k]];
            if (!file.Work)
                continue;  // skipped
            work.push_back(std::move(*file.Work));
            file.Work.reset();
            of.push_back(k);
        }
        std::vector<platform::File*> flushed;
        for (platform::File& one : work)
            flushed.push_back(&one);
        const std::vector<std::exception_ptr> failures = platform::File::SyncAll(flushed);
        std::vector<std::exception_ptr> errors(batch.size());
        for (size_t w = 0; w < work.size(); ++w) {
            errors[of[w]] = failures[w];
            try {
                work[w].Close();
            } catch (...) {
                if (!errors[of[w]])
                    errors[of[w]] = std::current_exception();
            }
        }
        return errors;
    };
    stages.Discard = [&files](size_t i, ArchiveFetch fetched) {
        QueuedFile& file = files[i];
        file.Work.reset();  // closed first: an open file cannot be removed everywhere
        platform::RemoveFile(file.Local + WorkSuffix);
        // A part that broke off stays with its record, for the next run to continue.
        if (fetched == ArchiveFetch::Complete)
            platform::RemoveFile(file.Local + ".bz2");
    };
    std::optional<RunAhead> ahead;
    ahead.emplace(std::move(jobs), std::move(stages), UnpackThreads(), SettlersFor(GameDir), JobsAhead, ArchiveBytesAhead,
                   std::clamp(Connections, 1u, platform::HttpSession::MaxConnections));
    uint64_t queuedBytes = 0;
    // What is copied from local files is not to be downloaded.
    for (const QueuedFile& file : files)
        if (file.Entry->Safe && file.Entry->Size > 0 && file.CopyFrom.empty())
            queuedBytes += static_cast<uint64_t>(file.Entry->Size);
    ReportQueueBytes(queuedBytes);

    FolderFlushes flushes;
    bool failed = false;
    bool diskFailed = false;  // the local disk refused a write: the run stops there
    size_t i = 0;
    while (i < files.size() && !Terminated()) {
        const QueuedFile& file = files[i];
        const ListedFile& entry = *file.Entry;
        if (!entry.Safe) {
            Status = UpdateFailed;
            failed = true;
            NoteFailure(FailureKind::UnsafePath, entry.Path);
            Failures.push_back(entry.Path + ": the path leads out of the game folder or names a device");
        } else {
            Status = (file.CopyFrom.empty() ? "Downloading " : "Copying ") + entry.Path;
            ShowStatus();
            GaugeSel = 0;
            // Sizes past 2 GiB are shown scaled down, the same for the maximum and every position.
            GaugeScale scale(static_cast<uint64_t>(entry.Size));
            Value = scale.Maximum();
            SetGaugeMax();
            // The gauge follows whatever the thread ahead is doing with this file.
            GaugeFeed gauge = FileGaugeFeed();
            const auto watch = [&gauge](uint64_t value) { gauge.Feed(value); };
            gauge.Begin(static_cast<uint64_t>(entry.Size), scale);
            ArchiveFetch fetched = ArchiveFetch::NotOpened;
            try {
                fetched = ahead->AwaitFetch(i, watch);
            } catch (const platform::LocalWriteError& error) {
                // Every file after this one would fail the same, after downloading it.
                Status = UpdateFailed;
                failed = diskFailed = true;
                NoteDiskFailure(error);
                Failures.push_back(error.what());
                break;
            }
            gauge.ZeroIfMoved();
            if (fetched == ArchiveFetch::NotOpened) {
                // The server cannot be reached or refuses: the rest waits for the next run, and
                // whatever ran ahead of it is discarded.
                Status = UpdateFailed;
                failed = true;
                NoteFailure(AnyHostLeft(hosts) ? FailureKind::FileFailed : FailureKind::ServerUnreachable, entry.Path);
                Failures.push_back(file.FetchFailure.empty() ? file.Url + ": cannot be fetched" : file.FetchFailure);
                break;
            }
            if (fetched != ArchiveFetch::Complete) {
                // Like a file that fails to unpack; the next run continues the part that came, if
                // it can be continued (an archive larger than listed never can).
                Status = UpdateFailed;
                failed = true;
                NoteFailure(FailureKind::FileFailed, entry.Path);
                Failures.push_back(file.FetchFailure.empty() ? file.Url + ": the download broke off" : file.FetchFailure);
            } else {
                const std::string work = file.Local + WorkSuffix;
                bool awaited = false;
                try {
                    if (CreateBackup == 1)
                        KeepBackup(file.Local,
                                   GameDir + "backup" + platform::PathSeparator + platform::LocalPath(entry.Path));
                    // A copy has nothing to unpack; a copy that failed came as any other file.
                    if (!file.Copied) {
                        Status = "Extracting " + entry.Path;
                        ShowStatus();
                        GaugeSel = 0;
                        scale = GaugeScale(file.ShownSize);
                        Value = scale.Maximum();
                        SetGaugeMax();
                        gauge.Begin(file.ShownSize, scale);
                    }
                    std::exception_ptr unpackError;
                    try {
                        awaited = true;
                        ahead->AwaitUnpack(i, watch);
                    } catch (...) {
                        unpackError = std::current_exception();
                    }
                    gauge.ZeroIfMoved();
                    if (unpackError)
                        std::rethrow_exception(unpackError);
                    if (!file.Skipped) {
                        // A file the folder lacked is told apart from one whose old copy went.
                        const bool added = !platform::FileExists(file.Local);
                        platform::MoveReplacing(work, file.Local);
                        flushes.Moved(file.Local);
                        if (added)
                            madeByRun_.push_back(entry.Path);
                        if (file.Copied) {
                            Log.Copied(entry.Path, file.CopyFrom);
                            Status = "Copied " + entry.Path;
                            ShowStatus();
                        } else if (added) {
                            Log.Added(entry.Path);
                        } else {
                            Log.Replaced(entry.Path);
                        }
                    }
                    // An archive that broke off in an earlier run is of no more use once its
                    // pack or a local copy brought the file.
                    if (file.FromPack || file.Copied) {
                        platform::RemoveFile(file.Local + ".bz2");
                        RemoveResumeRecord(file.Local + ".bz2");
                    }
                } catch (const std::exception& error) {
                    Status = UpdateFailed;
                    failed = true;
                    diskFailed = dynamic_cast<const platform::LocalWriteError*>(&error) != nullptr;
                    // Bytes that no host had right, or a file the disk would not take.
                    if (diskFailed)
                        NoteDiskFailure(error);
                    else if (dynamic_cast<const BZip2Error*>(&error) || dynamic_cast<const UnpackRefused*>(&error))
                        NoteFailure(FailureKind::FileFailed, entry.Path);
                    else
                        NoteFailure(FailureKind::FileNotReplaced, entry.Path);
                    Failures.push_back(error.what());
                    // Nothing of a failed file may stay behind, not even what was unpacked ahead.
                    if (!awaited) {
                        try {
                            ahead->AwaitUnpack(i, nullptr);
                        } catch (...) {
                        }
                    }
                    platform::RemoveFile(work);
                    if (diskFailed)
                        break;
                }
            }
        }
        ahead->Done(i);
        ++i;
        GaugeSel = 1;
        Value = static_cast<int32_t>(i);
        SetTotalProgress();
    }
    if (diskFailed) {
        // What ran ahead ends and is discarded first; then no working file of the run, and no
        // archive it wrote to, stays to take the room the disk lacks.
        ahead.reset();
        for (const QueuedFile& file : files) {
            if (file.Local.empty())
                continue;
            try {
                platform::RemoveFile(file.Local + WorkSuffix);
                if (file.ArchiveOfThisRun) {
                    platform::RemoveFile(file.Local + ".bz2");
                    RemoveResumeRecord(file.Local + ".bz2");
                }
            } catch (const std::exception&) {
                // Overwritten by the next run.
            }
        }
    }
    try {
        // The files moved in are on the disk under their names before the run says so.
        flushes.FlushAll();
    } catch (const std::exception& error) {
        failed = true;
        NoteDiskFailure(error);
    }
    if (packs)
        Log.Note("packs: " + std::to_string(Counts.Downloaded) + " bytes downloaded, " + std::to_string(Counts.Reused) +
                 " bytes reused from local files, " + std::to_string(Counts.FellBack) + " files fell back to archives");
    Value = 0;
    SetTotalProgress();
    // A failure followed by files that went well must still end as a failed run, not with
    // the last "Extracting" line.
    Status = failed ? UpdateFailed : "All the files have been updated";
}
