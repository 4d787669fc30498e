/*
 * Builds an update server in a temporary folder, composes list files, runs the update worker
 * against a game folder and collects what it did. UpdateSite writes files under "updater/" of a
 * served root and remembers each published list path's contents, compressed size and archive.
 * Entry, PublishPack, PackPath, IndexPath, ArchiveSize and Archive read these through at(), so the
 * path must be published first or they throw. RunUpdateAt configures the worker from RunSettings
 * and runs it synchronously with the game folder as current directory. It then copies the view's
 * and the worker's state into a RunOutcome.
 */
#include "tests/update/RunFixture.h"

#include <algorithm>
#include <filesystem>

#include "data/md5.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/PackBytes.h"
#include "tests/support/ScopedCurrentDir.h"
#include "update/run/GetFilesThr.h"
#include "update/run/KeptTable.h"
#include "tests/support/QueuedMailbox.h"
#include "tests/support/QueuedLines.h"

namespace fs = std::filesystem;

namespace testing_support {

namespace {
// List paths use backslashes while URLs and the served folder use forward slashes, so
// "system\\l2.exe" becomes "system/l2.exe".
std::string UrlPath(const std::string& listPath) { return ReplaceAll(listPath, "\\", "/"); }
}  // namespace

UpdateSite::UpdateSite() { server_.ServeFolder(root_.Path()); }

void UpdateSite::Publish(const std::string& listPath, const std::string& contents) {
    // The compressed archive is served at "<path>.bz2". Its original text, compressed size and
    // bytes are kept, and publishing the same path again replaces all three.
    const std::string archive = Bz2Compress(contents);
    root_.Write("updater/" + UrlPath(listPath) + ".bz2", archive);
    contents_[listPath] = contents;
    archiveSizes_[listPath] = archive.size();
    archives_[listPath] = archive;
}

void UpdateSite::PublishPack(const std::string& listPath) {
    // Index and pack are both named by the MD5 of the file's contents, so identical contents map
    // to the same pack names.
    const PackBytes made = MakePack(contents_.at(listPath));
    root_.Write("updater/" + IndexPath(listPath), made.Index);
    root_.Write("updater/" + PackPath(listPath), made.Pack);
}

std::string UpdateSite::PackPath(const std::string& listPath) const {
    return "packs/" + Md5Hex(contents_.at(listPath)) + ".zst";
}

std::string UpdateSite::IndexPath(const std::string& listPath) const {
    return "packs/" + Md5Hex(contents_.at(listPath)) + ".idx";
}

std::string UpdateSite::DiskPath(const std::string& relative) const { return root_ / ("updater/" + relative); }

void UpdateSite::PublishRaw(const std::string& relative, const std::string& bytes) {
    root_.Write("updater/" + relative, bytes);
}

void UpdateSite::PublishAtRoot(const std::string& relative, const std::string& bytes) { root_.Write(relative, bytes); }

void UpdateSite::PublishList(const std::string& text) {
    const std::string archive = Bz2Compress(text);
    // The list itself is always served at files.lst.bz2, and its compressed size is recorded.
    root_.Write("updater/files.lst.bz2", archive);
    listArchiveSize_ = archive.size();
}

void UpdateSite::Withdraw(const std::string& relative) { fs::remove(root_ / ("updater/" + relative)); }

void UpdateSite::Garble(const std::string& relative) {
    // Replaces the file with an HTML page, so the client receives a successful download whose
    // bytes are not an archive.
    root_.Write("updater/" + relative, "<html><body>not an archive</body></html>");
}

std::string UpdateSite::Entry(const std::string& listPath) const {
    // Forms "path|md5|size" from the MD5 of the uncompressed contents but the size of the
    // compressed archive.
    return listPath + "|" + Md5Hex(contents_.at(listPath)) + "|" + std::to_string(archiveSizes_.at(listPath));
}

size_t UpdateSite::ArchiveSize(const std::string& listPath) const { return archiveSizes_.at(listPath); }

std::string UpdateSite::Archive(const std::string& listPath) const { return archives_.at(listPath); }

std::string UpdateSite::BaseUrl(bool trailingSlash) const {
    // Lets a run use the base URL with or without a trailing slash.
    return server_.BaseUrl() + (trailingSlash ? "updater/" : "updater");
}

int UpdateSite::ArchiveRequests(const std::string& listPath) const { return Requests(UrlPath(listPath) + ".bz2"); }

// Counts requests the local server saw for "/updater/<relative>".
int UpdateSite::Requests(const std::string& relative) const { return server_.Requests("/updater/" + relative); }

std::string ListText::Text() const {
    // Settings lines appear only for non-empty or true fields, each ending in CRLF. With Rev "7"
    // and Packs set, the block reads "[settings]\r\nRev|7\r\nPacks|1\r\n[/settings]\r\n".
    std::string text = "[settings]\r\n";
    if (!Rev.empty())
        text += "Rev|" + Rev + "\r\n";
    if (!ModHosts.empty())
        text += "ModHosts|" + ModHosts + "\r\n";
    if (Packs)
        text += "Packs|1\r\n";
    if (!Bundles.empty())
        text += "Bundles|" + Bundles + "\r\n";
    if (!IndexBundles.empty())
        text += "IndexBundles|" + IndexBundles + "\r\n";
    if (Prune)
        text += "Prune|1\r\n";
    text += "[/settings]\r\n";
    auto section = [&text](const char* name, const std::vector<std::string>& lines) {
        text += std::string("[") + name + "]\r\n";
        for (const std::string& line : lines)
            text += line + "\r\n";
        text += std::string("[/") + name + "]\r\n";
    };
    section("hosts", Hosts);
    section("self", Self);
    // files_critical is written only when WithCritical is set, even if Critical is empty. The
    // other three sections are always written, empty or not.
    if (WithCritical)
        section("files_critical", Critical);
    section("files_normal", Normal);
    return text;
}

RunOutcome RunUpdate(const std::string& gameFolder, const UpdateSite& site, const RunSettings& settings,
                     const std::function<void(RecordingView&)>& prepareView) {
    return RunUpdateAt(gameFolder, site.BaseUrl(settings.TrailingSlash), settings, prepareView);
}

RunOutcome RunUpdateAt(const std::string& gameFolder, const std::string& baseUrl, const RunSettings& settings,
                       const std::function<void(RecordingView&)>& prepareView) {
    RecordingView view;
    // Runs before the worker is built, so the worker sees any state seeded into the view.
    if (prepareView)
        prepareView(view);
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    worker.BaseUrl = baseUrl;
    worker.Revision = settings.Revision;
    worker.ForceFull = settings.ForceFull;
    worker.CreateBackup = settings.CreateBackup;
    worker.SelfUpdateAllowed = settings.SelfUpdateAllowed;
    worker.ListPublicKey = settings.ListPublicKey;
    // A value of 0 leaves the worker's own connection count in place.
    if (settings.Connections != 0)
        worker.Connections = settings.Connections;
    worker.Mirrors = settings.Mirrors;
    // Runs after every field above is set, so the hook can override any of them.
    if (settings.PrepareWorker)
        settings.PrepareWorker(worker);
    {
        // The mailbox was made on this thread, so the steps run right here.
        ScopedCurrentDir inGame(gameFolder);
        // Execute runs to completion on this thread. The scope restores the previous current
        // directory before the results are read.
        worker.Execute();
    }
    RunOutcome outcome;
    outcome.Queue = QueuedLines(worker.Queue);
    outcome.Status = view.Status();
    outcome.Reason = view.Reason();
    outcome.ButtonsLocked = view.ButtonsLocked();
    outcome.Revision = view.Revision();
    outcome.FatalError = worker.FatalError;
    outcome.ListRefused = worker.ListRefused;
    outcome.Failures = worker.Failures;
    outcome.WorkerRevision = worker.Revision;
    outcome.Downloaded = worker.Counts.Downloaded;
    outcome.Reused = worker.Counts.Reused;
    outcome.FellBack = worker.Counts.FellBack;
    outcome.Received = worker.Counts.Received;
    outcome.Replanned = worker.Counts.Replanned;
    outcome.PackMemoryPeak = worker.PackMemory.Peak();
    // Drops every SetFileProgress step, so step lists can be compared without depending on how
    // often progress was reported.
    for (const std::string& step : view.Steps())
        if (step.rfind("SetFileProgress(", 0) != 0)
            outcome.Steps.push_back(step);
    return outcome;
}

// Keeps only status, revision and button lock and unlock steps, in their original order.
std::vector<std::string> VisibleSteps(const std::vector<std::string>& steps) {
    std::vector<std::string> visible;
    for (const std::string& step : steps)
        if (step.rfind("ShowStatus(", 0) == 0 || step.rfind("UpdateRevision(", 0) == 0 ||
            step == "LockButtons()" || step == "UnlockButtons()")
            visible.push_back(step);
    return visible;
}

// Builds the step text that a ShowStatus call leaves in the view's steps.
std::string Shown(const std::string& status) { return "ShowStatus(" + status + ")"; }

// Paths are relative to the folder, use forward slashes and are sorted, so results do not depend
// on the order the directory is listed in.
std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file())
            files.push_back(fs::relative(item.path(), folder).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

std::map<std::string, std::string> GameFiles(const std::string& gameFolder) {
    std::map<std::string, std::string> files;
    for (const std::string& path : FilesBelow(gameFolder))
        if (path != "torvane.log" && path != KeptTableFile)
            files[path] = ReadFileBytes(gameFolder + "/" + path);
    return files;
}

}  // namespace testing_support
