#pragma once
// One publish: the source client in, the server's static folder out.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/publish/site/PackWriter.h"
#include "tools/publish/site/PublishConfig.h"

namespace publish {

class ListSigner;

struct PublishOptions {
    std::string Source;
    std::string Output;
    PublishConfig Config;
    std::string ConfigPath;  // left out of the list when it lies in the source; may be ""
    unsigned Jobs = 1;       // compressing threads
    std::string SelfProgram; // listed as the "self" entry Config.Self instead of SOURCE's copy; may be ""
    const ListSigner* Signer = nullptr;  // signs "files.lst.bz2" when set
    // Without a signer, a folder whose list is signed is refused unless this says that an
    // unsigned list is meant; the old signature then goes with the list it signed.
    bool Unsigned = false;
    bool DryRun = false;  // only tells what would change (PublishPlan); nothing is written
    // packs/<digest>.zst and .idx beside the archives, "Packs|1" in the list; the small ones
    // also in bundles (packs/<sha256>.tvb) with their index, "Bundles|<sha256>" in the list, and
    // the indexes in index bundles, "IndexBundles|<sha256>".
    bool Packs = true;
    int PackLevel = DefaultPackLevel;  // zstd's level for the packs
};

// What a publish would do, by list path.
struct PublishPlan {
    std::vector<std::string> Added, Changed, Removed;
    size_t Kept = 0;
    int32_t RevBefore = 0;  // 0: nothing published yet
    int32_t Rev = 0;
    bool ListChanges = false;
};

struct PublishSummary {
    size_t Files = 0;          // listed, the "self" program included
    uint64_t Bytes = 0;        // their sizes
    size_t Compressed = 0;     // archives made afresh
    uint64_t CompressedBytes = 0;
    uint64_t ArchiveBytes = 0; // of the archives made afresh
    size_t Kept = 0;
    size_t Removed = 0;        // archives of files that left the client
    int32_t Rev = 0;
    bool ListWritten = false;
    bool ListSigned = false;   // an unchanged list got its signature
    bool IndexWritten = false;
    PublishPlan Plan;          // filled by a dry run, which writes nothing
    size_t PacksWritten = 0;
    size_t PacksKept = 0;
    uint64_t PackBytes = 0;    // of every listed file's pack, indexes included
    size_t PacksRemoved = 0;
    size_t Bundles = 0;          // listed in the bundle index
    size_t BundledFiles = 0;     // packs in them
    size_t IndexBundles = 0;     // listed in the index bundles' index
    size_t BundledIndexes = 0;   // pack indexes in them
    size_t BundlesWritten = 0;   // bundles and indexes made afresh, of both
    uint64_t BundleBytes = 0;    // of both kinds of bundles and their indexes
    size_t BundlesRemoved = 0;   // files of bundles no list uses any more
    uint64_t AllArchiveBytes = 0;  // of every listed file's archive, made afresh or kept
    // How long each part of the publish took: the archives (with the fingerprints), the packs,
    // the bundles.
    double ArchiveSeconds = 0, PackSeconds = 0, BundleSeconds = 0;
};

// Names the launcher cannot take: nothing was written.
class RefusedNames : public std::runtime_error {
public:
    explicit RefusedNames(std::vector<std::string> reasons)
        : std::runtime_error("the client holds names the launcher refuses"), Reasons(std::move(reasons)) {}
    std::vector<std::string> Reasons;
};

// The output's list is signed and the publish would put an unsigned one beside the signature.
class SignedOutput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a publish tells while it works; every call comes on the thread that called Publish.
class PublishProgress {
public:
    virtual ~PublishProgress() = default;
    virtual void Warning(const std::string& text) = 0;
    // The work: every file is read once, a changed one twice, so totalBytes may still grow.
    virtual void Advance(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t totalBytes) = 0;
    virtual void Compressed(const std::string& listPath, uint64_t size, uint64_t archiveSize) = 0;
    virtual void Removed(const std::string& listPath) = 0;
    // The packs, written after the archives: packsDone of packs, bytes read of totalBytes.
    virtual void Packing(size_t /*packsDone*/, size_t /*packs*/, uint64_t /*bytesDone*/, uint64_t /*totalBytes*/) {}
};

// Refuses (SignedOutput) to put an unsigned list beside a signature unless that is meant.
void RequireSignatureChoice(const std::string& listArchive, const ListSigner* signer, bool unsignedOnPurpose);
// Writes text as the list, signed when signer is set, else without the old signature.
void WriteList(const std::string& text, const std::string& listArchive, int32_t rev, const ListSigner* signer);
// The list text's lines, without CR LF.
std::vector<std::string> ListLines(const std::string& listText);
// Where the archive of a list path lies in output.
std::string ArchivePathOf(const std::filesystem::path& output, const std::string& listPath);

// IoError, std::runtime_error, SignedOutput or RefusedNames on failure. Archives go first, each under a
// temporary name; "files.lst.bz2" is replaced last, in one step; archives of files no longer
// listed are removed only after that.
PublishSummary Publish(const PublishOptions& options, PublishProgress& progress);

}  // namespace publish
