#include "tools/publish/site/Publisher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "data/md5.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/OrderedPool.h"
#include "tools/publish/sign/ListSigner.h"
#include "tools/publish/site/ArchiveWriter.h"
#include "tools/publish/site/BundleWriter.h"
#include "tools/publish/site/EarlierArchives.h"
#include "tools/publish/site/Glob.h"
#include "tools/publish/site/LeavingArchives.h"
#include "tools/publish/site/ListText.h"
#include "tools/publish/site/PackJobs.h"
#include "tools/publish/site/PackWriter.h"
#include "tools/publish/site/PublishState.h"
#include "tools/publish/site/SourceNames.h"
#include "tools/publish/site/SourceScan.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

const char* const IndexPage =
    "<!DOCTYPE html>\r\n"
    "<html>\r\n"
    "<head><meta charset=\"utf-8\"><title>News</title></head>\r\n"
    "<body>\r\n"
    "<h1>News</h1>\r\n"
    "<p>Welcome. The launcher keeps your game up to date; news from the server appears here.</p>\r\n"
    "</body>\r\n"
    "</html>\r\n";

struct Job {
    std::string Relative;  // "/" between folders
    std::string ListPath;
    std::string SourcePath;
    std::string ArchivePath;
    uint64_t Size = 0;
    const PublishedFile* Before = nullptr;  // what the last publish made of it
    std::string Output;                     // where an archive it replaces is kept for revert
    // Results.
    std::string Digest;
    uint64_t ArchiveSize = 0;
    std::string ArchiveDigest;
    bool Compressed = false;
};

// The archive the last publish made, of the same size; whether its bytes are still the same
// is for the digest to tell.
bool ArchiveStillThere(const Job& job) {
    std::error_code error;
    return job.Before && !job.Before->ArchiveDigest.empty() &&
           fs::file_size(job.ArchivePath, error) == job.Before->ArchiveSize && !error;
}

// Makes one job's archive, or finds the last publish's still good; counts the bytes read. A dry
// run only fingerprints the file.
void RunJob(Job& job, bool dryRun, std::atomic<uint64_t>& bytesDone, std::atomic<uint64_t>& totalBytes,
            ArchivesAside& aside) {
    if (dryRun) {
        job.Digest = DigestFile(job.SourcePath, &bytesDone);
        return;
    }
    if (ArchiveStillThere(job)) {
        job.Digest = DigestFile(job.SourcePath, &bytesDone);
        // The archive of the file as it was, for a revert of this publish.
        if (job.Digest != job.Before->Digest)
            KeepArchive(job.Output, job.ArchivePath, job.Before->Digest, job.Before->ArchiveDigest);
        // A damaged archive of the right size is made again like a missing one.
        if (job.Digest == job.Before->Digest && DigestFile(job.ArchivePath, nullptr) == job.Before->ArchiveDigest) {
            job.ArchiveSize = job.Before->ArchiveSize;
            job.ArchiveDigest = job.Before->ArchiveDigest;
            return;
        }
        totalBytes += job.Size;  // read a second time, for the archive
    }
    const CompressedFile made = CompressFileAside(job.SourcePath, job.ArchivePath, &bytesDone, aside);
    job.Digest = made.Digest;
    job.ArchiveSize = made.ArchiveSize;
    job.ArchiveDigest = made.ArchiveDigest;
    job.Compressed = true;
}

// Every job on `threads` threads, the largest first so that no big file starts last while the
// others idle, reported on the calling thread as they come in. The first job's error is raised
// here, and what has not started by then never does.
void RunJobs(std::vector<Job>& jobs, unsigned threads, bool dryRun, PublishProgress& progress, ArchivesAside& aside) {
    std::vector<size_t> order(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return jobs[a].Size > jobs[b].Size; });
    std::atomic<uint64_t> bytesDone{0};
    std::atomic<uint64_t> totalBytes{0};
    for (const Job& job : jobs)
        totalBytes += job.Size;
    OrderedPool<bool> pool(order.size(), threads, order.size(), [&](size_t i) {
        RunJob(jobs[order[i]], dryRun, bytesDone, totalBytes, aside);
        return true;
    });
    for (size_t done = 0; done < order.size();) {
        progress.Advance(done, jobs.size(), bytesDone, totalBytes);
        if (!pool.WaitNext(std::chrono::milliseconds(100)))
            continue;
        pool.Take();
        const Job& job = jobs[order[done++]];
        if (job.Compressed)
            progress.Compressed(job.ListPath, job.Size, job.ArchiveSize);
    }
    progress.Advance(jobs.size(), jobs.size(), bytesDone, totalBytes);
}

}  // namespace

std::string ArchivePathOf(const fs::path& output, const std::string& listPath) {
    std::string relative = listPath;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return (output / (relative + ".bz2")).string();
}

std::vector<std::string> ListLines(const std::string& listText) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < listText.size();) {
        const size_t end = listText.find("\r\n", start);
        lines.push_back(listText.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? listText.size() : end + 2;
    }
    return lines;
}

void RequireSignatureChoice(const std::string& listArchive, const ListSigner* signer, bool unsignedOnPurpose) {
    // Launchers with the key would refuse an unsigned list put beside the old signature.
    const std::string signature = listArchive + ".minisig";
    if (!signer && !unsignedOnPurpose && platform::FileExists(signature))
        throw SignedOutput(listArchive + " is signed (" + signature +
                           "): publish with --sign, or with --unsigned to replace it with an unsigned list on purpose "
                           "(launchers built with a key refuse that)");
}

void WriteList(const std::string& text, const std::string& listArchive, int32_t rev, const ListSigner* signer) {
    if (signer) {
        signer->WriteSignedList(text, listArchive, rev);
        return;
    }
    CompressText(text, listArchive);
    // Said on purpose (--unsigned): the old signature matches no list any more.
    platform::RemoveFile(listArchive + ".minisig");
}

namespace {

PublishPlan PlanOf(const std::vector<Job>& jobs, const PublishState& before) {
    PublishPlan plan;
    plan.RevBefore = before.Rev;
    std::set<std::string> listed;
    for (const Job& job : jobs) {
        listed.insert(job.ListPath);
        if (!job.Before)
            plan.Added.push_back(job.ListPath);
        else if (job.Before->Digest != job.Digest)
            plan.Changed.push_back(job.ListPath);
        else
            ++plan.Kept;
    }
    for (const auto& entry : before.Files)
        if (!listed.count(entry.first))
            plan.Removed.push_back(entry.first);
    std::sort(plan.Added.begin(), plan.Added.end());
    std::sort(plan.Changed.begin(), plan.Changed.end());
    return plan;
}

}  // namespace

PublishSummary Publish(const PublishOptions& options, PublishProgress& progress) {
    const PublishConfig& config = options.Config;
    const fs::path source = fs::absolute(options.Source).lexically_normal();
    const fs::path output = fs::absolute(options.Output).lexically_normal();

    // The configuration file and the launcher's own program are not game files.
    std::vector<std::string> skip;
    if (!options.ConfigPath.empty()) {
        const fs::path relative = fs::absolute(options.ConfigPath).lexically_normal().lexically_relative(source);
        if (!relative.empty() && *relative.begin() != "..")
            skip.push_back(relative.generic_string());
    }
    if (!config.Self.empty())
        skip.push_back(config.Self);

    SourceScan scan = ScanSource(source.string(), config.Exclude, skip);
    // The players' file systems fold letter case, and the launcher writes archives beside files.
    std::vector<std::string> published;
    for (const SourceFile& file : scan.Files)
        published.push_back(file.Relative);
    if (!config.Self.empty())
        published.push_back(config.Self);
    for (const std::string& clash : CaseClashes(published))
        scan.Refused.push_back(clash);
    for (const std::string& warning : ArchiveNameWarnings(published))
        scan.Warnings.push_back(warning);
    for (const std::string& warning : scan.Warnings)
        progress.Warning(warning);
    if (!scan.Refused.empty()) {
        std::sort(scan.Refused.begin(), scan.Refused.end());
        throw RefusedNames(scan.Refused);
    }
    // The launcher's program: from the client's top folder, or the file given to be listed as it.
    const fs::path selfSource = options.SelfProgram.empty() ? source / config.Self : fs::path(options.SelfProgram);
    if (!config.Self.empty() && !fs::is_regular_file(selfSource))
        throw std::runtime_error("the launcher's program \"" + config.Self + "\" (Self) is not in " + source.string());
    for (const std::string& pattern : config.Critical)
        if (std::none_of(scan.Files.begin(), scan.Files.end(),
                         [&](const SourceFile& file) { return MatchGlob(pattern, file.Relative); }))
            progress.Warning("Critical pattern \"" + pattern + "\" matches no file");

    const std::string listArchive = (output / "files.lst.bz2").string();
    RequireSignatureChoice(listArchive, options.Signer, options.Unsigned);
    CheckKeptFolder(output.string());

    const std::string statePath = (output / StateFileName).string();
    const PublishState before = LoadPublishState(statePath);
    if (!options.DryRun)
        platform::ForceDirectories(output.string());

    std::vector<Job> jobs;
    auto addJob = [&](const std::string& relative, uint64_t size) {
        Job job;
        job.Relative = relative;
        job.ListPath = ToListPath(relative);
        job.SourcePath = (source / relative).string();
        job.ArchivePath = (output / relative).string() + ".bz2";
        job.Size = size;
        const auto found = before.Files.find(job.ListPath);
        job.Before = found == before.Files.end() ? nullptr : &found->second;
        job.Output = output.string();
        jobs.push_back(job);
    };
    for (const SourceFile& file : scan.Files)
        addJob(file.Relative, file.Size);
    if (!config.Self.empty()) {
        addJob(config.Self, fs::file_size(selfSource));
        jobs.back().SourcePath = selfSource.string();
    }

    if (!options.DryRun) {
        std::set<std::string> folders;
        for (const Job& job : jobs)
            folders.insert(fs::path(job.ArchivePath).parent_path().string());
        for (const std::string& folder : folders)
            platform::ForceDirectories(folder);
    }

    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); };
    ArchivesAside aside;
    const Clock::time_point archivesBegan = Clock::now();
    RunJobs(jobs, options.Jobs, options.DryRun, progress, aside);

    PublishSummary summary;
    summary.ArchiveSeconds = seconds(archivesBegan);
    if (options.DryRun) {
        // A file whose fingerprint is the state's keeps its archive and so its size in the list.
        for (Job& job : jobs)
            if (job.Before && job.Before->Digest == job.Digest)
                job.ArchiveSize = job.Before->ArchiveSize;
    }
    const std::string packsFolder = (output / PacksFolderName).string();
    if (options.Packs && !options.DryRun) {
        std::vector<PackSource> packSources;
        for (const Job& job : jobs)
            packSources.push_back({job.SourcePath, job.Digest, job.Size});
        const Clock::time_point packsBegan = Clock::now();
        const PacksWritten packs = WritePacks(packSources, packsFolder, options.Jobs, options.PackLevel, progress);
        summary.PackSeconds = seconds(packsBegan);
        summary.PacksWritten = packs.Written;
        summary.PacksKept = packs.Kept;
        summary.PackBytes = packs.Bytes;
    }
    std::optional<ListedFile> self;
    std::vector<ListedFile> critical, normal;
    for (const Job& job : jobs) {
        const ListedFile listed{job.ListPath, job.Digest, job.ArchiveSize};
        if (!config.Self.empty() && job.Relative == config.Self)
            self = listed;
        else if (std::any_of(config.Critical.begin(), config.Critical.end(),
                             [&](const std::string& pattern) { return MatchGlob(pattern, job.Relative); }))
            critical.push_back(listed);
        else
            normal.push_back(listed);
        ++summary.Files;
        summary.Bytes += job.Size;
        summary.AllArchiveBytes += job.ArchiveSize;
        if (job.Compressed) {
            ++summary.Compressed;
            summary.CompressedBytes += job.Size;
            summary.ArchiveBytes += job.ArchiveSize;
        } else {
            ++summary.Kept;
        }
    }
    auto byPath = [](const ListedFile& a, const ListedFile& b) { return a.Path < b.Path; };
    std::sort(critical.begin(), critical.end(), byPath);
    std::sort(normal.begin(), normal.end(), byPath);

    // The small packs in bundles, and the pack indexes in index bundles, in the order a
    // launcher's check comes to their files.
    BundlesWritten bundles, indexBundles;
    if (options.Packs && !options.DryRun) {
        const Clock::time_point bundlesBegan = Clock::now();
        std::vector<std::string> inListOrder;
        if (self)
            inListOrder.push_back(self->Digest);
        for (const auto* files : {&critical, &normal})
            for (const ListedFile& file : *files)
                inListOrder.push_back(file.Digest);
        bundles = WriteBundles(inListOrder, packsFolder, aside, chunks::BundleSet::Packs);
        indexBundles = WriteBundles(inListOrder, packsFolder, aside, chunks::BundleSet::Indexes);
        summary.BundleSeconds = seconds(bundlesBegan);
        summary.Bundles = bundles.Bundles;
        summary.BundledFiles = bundles.Members;
        summary.IndexBundles = indexBundles.Bundles;
        summary.BundledIndexes = indexBundles.Members;
        summary.BundlesWritten = bundles.Written + indexBundles.Written;
        summary.BundleBytes = bundles.Bytes + indexBundles.Bytes;
    }

    // A dry run writes no bundles: it takes the last publish's indexes for the ones it would make.
    if (options.DryRun && options.Packs) {
        bundles.IndexDigest = before.Bundles;
        indexBundles.IndexDigest = before.IndexBundles;
    }
    // The revision follows the list's contents: any change raises it by one.
    const std::string listDigest = BytesDigestHex(BuildListText(0, config, self, critical, normal, options.Packs,
                                                                bundles.IndexDigest, indexBundles.IndexDigest));
    int32_t rev = before.Rev == 0 ? 1 : before.Rev + (listDigest != before.ListDigest ? 1 : 0);
    if (config.Revision)
        rev = *config.Revision;
    if (options.DryRun) {
        summary.Plan = PlanOf(jobs, before);
        summary.Plan.Rev = rev;
        summary.Plan.ListChanges =
            rev != before.Rev || listDigest != before.ListDigest || !platform::FileExists(listArchive);
        summary.Rev = rev;
        return summary;
    }
    const std::string listText = BuildListText(rev, config, self, critical, normal, options.Packs, bundles.IndexDigest,
                                               indexBundles.IndexDigest);
    aside.MoveAllIntoPlace();
    if (rev != before.Rev || listDigest != before.ListDigest || !platform::FileExists(listArchive)) {
        WriteList(listText, listArchive, rev, options.Signer);
        summary.ListWritten = true;
    } else if (options.Signer) {
        summary.ListSigned = options.Signer->SignListInPlace(listArchive, rev);
    }
    summary.Rev = rev;

    PublishState after;
    after.Rev = rev;
    after.ListDigest = listDigest;
    after.Lines = ListLines(listText);
    after.Packs = options.Packs;
    after.Bundles = bundles.IndexDigest;
    after.IndexBundles = indexBundles.IndexDigest;
    for (const Job& job : jobs)
        after.Files[job.ListPath] = PublishedFile{job.Digest, job.ArchiveSize, job.ArchiveDigest};
    // What revert puts back: the publish before the list last changed.
    after.Earlier = before.Earlier;
    if (before.Rev != 0 && listDigest != before.ListDigest && !before.Lines.empty()) {
        after.Earlier = EarlierPublish{before.Rev, before.ListDigest, before.Files, before.Lines};
        for (const auto& [listPath, file] : before.Files)
            if (!after.Files.count(listPath))
                KeepArchive(output.string(), ArchivePathOf(output, listPath), file.Digest, file.ArchiveDigest);
    }

    // Archives of files that left the list stay for one more publish: a player whose run began
    // on the list before still fetches them. Those that left last time go now, after the list.
    for (const auto& [listPath, file] : before.Files)
        if (!after.Files.count(listPath))
            after.Leaving.insert(listPath);
    for (const std::string& listPath : RemoveLeftArchives(output, before.Leaving, after)) {
        ++summary.Removed;
        progress.Removed(listPath);
    }

    // Packs go like archives: those of the previous list stay for one more publish. Without a
    // state nothing is known of the packs there, and nothing is removed.
    if (before.Rev != 0) {
        std::set<std::string> keep;
        if (before.Packs)
            for (const auto& [listPath, file] : before.Files)
                keep.insert(file.Digest);
        if (options.Packs)
            for (const auto& [listPath, file] : after.Files)
                keep.insert(file.Digest);
        summary.PacksRemoved = RemovePacksExcept(packsFolder, keep);
        // Bundles too, of both kinds, by what the two lists' indexes name. An index of the list
        // before that is gone or does not read tells nothing of its bundles: none is removed then.
        std::set<std::string> keepBundles = bundles.Names;
        keepBundles.insert(indexBundles.Names.begin(), indexBundles.Names.end());
        bool known = true;
        for (const std::string* digest : {&before.Bundles, &before.IndexBundles})
            known = known && (digest->empty() || BundleNamesOf(packsFolder, *digest, keepBundles));
        if (known)
            summary.BundlesRemoved = RemoveBundlesExcept(packsFolder, keepBundles);
    }

    const std::string indexPath = (output / "index.html").string();
    if (!fs::exists(indexPath)) {
        WriteFileAtomically(indexPath, IndexPage);
        summary.IndexWritten = true;
    }
    SavePublishState(statePath, after);
    PruneKeptArchives(output.string(), after);
    return summary;
}

}  // namespace publish
