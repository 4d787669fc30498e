/*
 * Puts a sample game's files in a folder served by a loopback HTTP server, and keeps per list path
 * what later lists and bundles need: the digest, the archive size, the pack and index bytes and
 * the file length. Entry, PackPath, IndexPath and PublishBundle read these maps with at(), which
 * throws for a path that was never published, so each path must be published first. PublishList
 * writes the list from this state, so packs, bundles and pruning show only in lists written after
 * they were set.
 */
#include "tests/launcher/SampleSite.h"

#include "data/Misc.h"
#include "data/chunks/BundleIndex.h"
#include "data/md5.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/PackBytes.h"

namespace launcher_testing {

namespace {
const char* const Folder = "updater/c4/rus/";

}  // namespace

SampleSite::SampleSite() { server_.ServeFolder(root_.Path()); }

// The maps are keyed by the list path as given, with its backslashes; only the server file name
// gets forward slashes.
void SampleSite::Publish(const std::string& listPath, const std::string& contents) {
    const std::string archive = testing_support::Bz2Compress(contents);
    root_.Write(Folder + ReplaceAll(listPath, "\\", "/") + ".bz2", archive);
    // The digest is of the plain contents, while the size kept is that of the bzip2 archive; Entry
    // lists both.
    digests_[listPath] = BytesDigestHex(contents);
    archiveSizes_[listPath] = archive.size();
}

void SampleSite::PublishPack(const std::string& listPath, const std::string& contents) {
    const testing_support::PackBytes made = testing_support::MakePack(contents);
    // Packs are named by the contents' digest, but digests_ is filled only by Publish, so
    // PackPath, IndexPath and PublishBundle also need the path published with Publish.
    const std::string name = std::string(Folder) + "packs/" + BytesDigestHex(contents);
    root_.Write(name + ".idx", made.Index);
    root_.Write(name + ".zst", made.Pack);
    packBytes_[listPath] = made.Pack;
    indexBytes_[listPath] = made.Index;
    sizes_[listPath] = contents.size();
    packs_ = true;
}

std::pair<std::string, std::string> SampleSite::PublishBundle(const std::vector<std::string>& listPaths,
                                                          chunks::BundleSet set) {
    chunks::BundleIndex index;
    std::string bundle;
    for (const std::string& path : listPaths) {
        const std::string& bytes = set == chunks::BundleSet::Packs ? packBytes_.at(path) : indexBytes_.at(path);
        chunks::BundleMember member{};
        chunks::Md5FromHex(digests_.at(path), member.FileDigest);
        // Offsets accumulate: packs of 100 and 80 bytes give members at 0 and 100 in a 180-byte
        // bundle.
        member.Offset = bundle.size();
        member.PackLength = static_cast<uint32_t>(bytes.size());
        member.FileLength = sizes_.at(path);
        index.Members.push_back(member);
        bundle += bytes;
    }
    const std::string bundleDigest = chunks::Sha256Hex(bundle);
    chunks::Bundle record{};
    // Each byte of the record's digest comes from two hex characters of the bundle's SHA-256.
    for (size_t i = 0; i < record.Digest.size(); ++i)
        record.Digest[i] = static_cast<uint8_t>(std::stoul(bundleDigest.substr(2 * i, 2), nullptr, 16));
    record.Length = bundle.size();
    index.Bundles.push_back(record);
    const std::string indexBytes = chunks::WriteBundleIndex(index);
    // One index digest is kept per set, so a second bundle of the same set replaces the first in
    // later lists.
    const std::string indexDigest = bundles_[set] = chunks::Sha256Hex(indexBytes);
    const std::string packs = std::string(Folder) + "packs/";
    root_.Write(packs + chunks::BundleFileName(bundleDigest), bundle);
    root_.Write(packs + chunks::BundleIndexFileName(indexDigest), indexBytes);
    return {"/" + packs + chunks::BundleFileName(bundleDigest), "/" + packs + chunks::BundleIndexFileName(indexDigest)};
}

std::string SampleSite::ArchivePath(const std::string& listPath) const {
    return std::string("/") + Folder + ReplaceAll(listPath, "\\", "/") + ".bz2";
}

std::string SampleSite::PackPath(const std::string& listPath) const {
    return std::string("/") + Folder + "packs/" + digests_.at(listPath) + ".zst";
}

std::string SampleSite::IndexPath(const std::string& listPath) const {
    return std::string("/") + Folder + "packs/" + digests_.at(listPath) + ".idx";
}

// The list vouches for listed, while the archive and its recorded size are those of served.
void SampleSite::PublishSwapped(const std::string& listPath, const std::string& listed, const std::string& served) {
    Publish(listPath, served);
    digests_[listPath] = BytesDigestHex(listed);
}

std::string SampleSite::Entry(const std::string& listPath) const {
    // Gives "path|digest|archive size", with the path keeping its backslashes.
    return listPath + "|" + digests_.at(listPath) + "|" + std::to_string(archiveSizes_.at(listPath));
}

void SampleSite::PublishList(int revision, const std::vector<std::string>& critical,
                             const std::vector<std::string>& normal) {
    std::string text = "[settings]\r\nRev|" + std::to_string(revision) + "\r\nModHosts|0\r\n";
    if (packs_)
        text += "Packs|1\r\n";
    for (const auto& [set, digest] : bundles_)
        text += std::string(chunks::BundleSetting(set)) + "|" + digest + "\r\n";
    if (prune_)
        text += "Prune|1\r\n";
    text += "[/settings]\r\n";
    text += "[files_critical]\r\n";
    for (const std::string& path : critical)
        text += Entry(path) + "\r\n";
    text += "[/files_critical]\r\n[files_normal]\r\n";
    for (const std::string& path : normal)
        text += Entry(path) + "\r\n";
    text += "[/files_normal]\r\n";
    root_.Write(std::string(Folder) + "files.lst.bz2", testing_support::Bz2Compress(text));
}

void SampleSite::SignList(const std::function<std::string(const std::string& listArchive)>& sign) {
    // Signs the archive bytes as they are written, so it must follow PublishList; a later
    // PublishList leaves this signature stale.
    root_.Write(std::string(Folder) + "files.lst.bz2.minisig", sign(root_.Read(std::string(Folder) + "files.lst.bz2")));
}

std::string SampleSite::BaseUrl() const { return server_.BaseUrl() + Folder; }

void SampleSite::PauseHalfway(const std::string& listPath) {
    // Pauses at half the archive, rounded down by integer division: a 101-byte archive stops after
    // 50 bytes.
    server_.PauseOnce(std::string("/") + Folder + ReplaceAll(listPath, "\\", "/") + ".bz2", archiveSizes_.at(listPath) / 2);
}

int SampleSite::ListRequests() const { return server_.Requests(std::string("/") + Folder + "files.lst.bz2"); }

}  // namespace launcher_testing
