#pragma once
// A game folder, an update server on loopback with a published update folder, and one run of
// the worker between them, recorded step by step.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/Misc.h"
#include "data/md5.h"
#include "tests/support/HttpServer.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempDir.h"

class GFilesThread;

namespace testing_support {

inline std::string Md5Hex(const std::string& data) { return BytesDigestHex(data); }

// What the server publishes under "/updater/": archives of game files and the list.
class UpdateSite {
public:
    UpdateSite();

    // The file's archive at its list path (with "/" for "\") + ".bz2"; remembers its contents.
    void Publish(const std::string& listPath, const std::string& contents);
    // Raw bytes at a path below "/updater/" ("files.lst.bz2", "a.dat.bz2").
    void PublishRaw(const std::string& relative, const std::string& bytes);
    // Bytes at a path of the server's root ("outside.txt.bz2").
    void PublishAtRoot(const std::string& relative, const std::string& bytes);
    // The list, compressed, as "files.lst.bz2".
    void PublishList(const std::string& text);
    // Takes a published archive away again, or puts text that is no bzip2 in its place; the
    // list's entry for it stays as it was.
    void Withdraw(const std::string& relative);
    void Garble(const std::string& relative);

    // path|digest|size of a published file; size is the archive's size.
    std::string Entry(const std::string& listPath) const;
    // The published file's pack and index under "packs/", named by its digest, as the
    // publisher writes them beside its archive.
    void PublishPack(const std::string& listPath);
    // "packs/<digest>.zst" and ".idx" of a published file, below "/updater/".
    std::string PackPath(const std::string& listPath) const;
    std::string IndexPath(const std::string& listPath) const;
    // Where a path below "/updater/" lies on disk ("packs" for the publisher's packs folder).
    std::string DiskPath(const std::string& relative) const;
    // The archive's size in bytes, and its bytes.
    size_t ArchiveSize(const std::string& listPath) const;
    std::string Archive(const std::string& listPath) const;
    size_t ListArchiveSize() const { return listArchiveSize_; }

    // "http://127.0.0.1:PORT/updater", with or without the trailing "/".
    std::string BaseUrl(bool trailingSlash = true) const;
    // Requests for a list path's archive, or for a path below "/updater/".
    int ArchiveRequests(const std::string& listPath) const;
    int Requests(const std::string& relative) const;

    HttpServer& Server() { return server_; }

private:
    TempDir root_;
    HttpServer server_;
    std::map<std::string, std::string> contents_;
    std::map<std::string, size_t> archiveSizes_;
    std::map<std::string, std::string> archives_;
    size_t listArchiveSize_ = 0;
};

// The text of an update list.
struct ListText {
    std::string Rev = "5";
    std::string ModHosts = "0";
    bool Packs = false;  // "Packs|1": the site has packs
    bool Prune = false;  // "Prune|1": the files the list drops are removed
    std::string Bundles;  // "Bundles|<digest>" when not "": the bundle index of that digest
    std::string IndexBundles;  // "IndexBundles|<digest>" when not "": the index bundles' index
    std::vector<std::string> Hosts;
    std::vector<std::string> Self;
    bool WithCritical = true;
    std::vector<std::string> Critical;
    std::vector<std::string> Normal;

    std::string Text() const;
};

struct RunSettings {
    int32_t Revision = 5;
    bool ForceFull = false;
    int32_t CreateBackup = 0;
    bool TrailingSlash = true;
    bool SelfUpdateAllowed = true;
    std::string ListPublicKey;  // the run checks the list's signature with it when set
    unsigned Connections = 0;   // archive requests under way at once; 0: the worker's default
    std::vector<std::string> Mirrors;  // base URLs after the site's
    std::function<void(GFilesThread&)> PrepareWorker;  // sets whatever else the case needs
};

struct RunOutcome {
    TStringList Queue;
    std::string Status;         // the status line at the end, as the view shows it
    std::string Reason;         // the reason the view was given with it
    bool ButtonsLocked = false;
    std::string Revision;       // what UpdateRevision reported; "" when it was not called
    std::string FatalError;
    std::string ListRefused;
    TStringList Failures;       // why each queued file that failed did
    int32_t WorkerRevision = 0;
    std::vector<std::string> Steps;  // every step but the file progress
    // The worker's counts of the queued files' transfers.
    uint64_t Downloaded = 0;
    uint64_t Reused = 0;
    uint32_t FellBack = 0;
    // What the run counted as it went, for the views: bytes received, and the packs' plans
    // against the listed sizes.
    uint64_t Received = 0;
    int64_t Replanned = 0;
    // The most the run's pack bodies held in memory at once (GFilesThread::PackMemory).
    uint64_t PackMemoryPeak = 0;
};

// Runs one update in gameFolder (entered as the current folder for the run) against site.
RunOutcome RunUpdate(const std::string& gameFolder, const UpdateSite& site, const RunSettings& settings,
                     const std::function<void(RecordingView&)>& prepareView = nullptr);
// Same with a base URL of choice.
RunOutcome RunUpdateAt(const std::string& gameFolder, const std::string& baseUrl, const RunSettings& settings,
                       const std::function<void(RecordingView&)>& prepareView = nullptr);

// The status, revision and button steps of a run: the sequence a player sees.
std::vector<std::string> VisibleSteps(const std::vector<std::string>& steps);
std::string Shown(const std::string& status);  // "ShowStatus(status)"

// Every file below folder, as relative paths with "/" between folders, sorted.
std::vector<std::string> FilesBelow(const std::string& folder);
// The bytes of every file below a game folder by its path as FilesBelow gives it, the run's own
// bookkeeping (its log, the table of kept files) left out: what the player's folder holds.
std::map<std::string, std::string> GameFiles(const std::string& gameFolder);

}  // namespace testing_support
