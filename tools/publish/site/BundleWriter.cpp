/*
 * Packs small pack files, or their index files, named by MD5 digest into bundles of roughly
 * BundleTargetSize bytes, each named by the SHA-256 of its bytes. A bundle index records each
 * member's bundle number, offset, length and file size. Everything is written as .part files
 * through ArchivesAside, and files already present with the right bytes are skipped. BundleNamesOf
 * lists the files an existing bundle index refers to, and RemoveBundlesExcept deletes
 * bundle-shaped files outside a keep set together with every leftover bundle part.
 */
#include "tools/publish/site/BundleWriter.h"

#include <filesystem>
#include <stdexcept>

#include "data/chunks/BundleIndex.h"
#include "data/chunks/PackIndex.h"
#include "platform/File.h"
#include "platform/Files.h"
#include "platform/ReadWholeFile.h"
#include "tools/publish/site/ArchiveWriter.h"
#include "tools/publish/site/PackWriter.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// Whether path holds exactly the bytes named by digest: a file of that name is never written
// again, unless damaged.
bool AlreadyThere(const std::string& path, const std::string& digest, uint64_t size) {
    std::error_code error;
    // The size check comes first and is cheap; a missing file, or one of the wrong length, is
    // rewritten without being read.
    if (fs::file_size(path, error) != size || error)
        return false;
    try {
        return chunks::Sha256Hex(platform::ReadWholeFile(path)) == digest;
    } catch (const std::exception&) {
        return false;
    }
}

// Puts bytes at packs/<name> (by way of aside) unless they are there already; true when written.
bool Place(const std::string& packsFolder, const std::string& name, const std::string& digest, const std::string& bytes,
           ArchivesAside& aside) {
    const std::string path = (fs::path(packsFolder) / name).string();
    if (AlreadyThere(path, digest, bytes.size()))
        return false;
    // The part is opened before it is registered, so a failed open leaves nothing listed; once
    // written, the aside renames it or deletes it.
    platform::File out(path + ".part", platform::File::Mode::CreateTruncate);
    aside.Add(path);
    out.Write(bytes.data(), bytes.size());
    out.Close();
    return true;
}

}  // namespace

BundlesWritten WriteBundles(const std::vector<std::string>& digests, const std::string& packsFolder,
                            ArchivesAside& aside, chunks::BundleSet set) {
    BundlesWritten result;
    chunks::BundleIndex index;
    std::string bundle;
    std::set<std::string> seen;
    // Turns the 64 hex digits of the bundle's SHA-256 into bytes, two digits per byte ("ab12…"
    // gives 0xab, 0x12), records the bundle, places its file and starts an empty one. Does nothing
    // when no member is pending.
    auto close = [&] {
        if (bundle.empty())
            return;
        const std::string digest = chunks::Sha256Hex(bundle);
        chunks::Bundle record{};
        for (size_t i = 0; i < record.Digest.size(); ++i)
            record.Digest[i] = static_cast<uint8_t>(std::stoul(digest.substr(2 * i, 2), nullptr, 16));
        record.Length = bundle.size();
        index.Bundles.push_back(record);
        const std::string name = chunks::BundleFileName(digest);
        if (Place(packsFolder, name, digest, bundle, aside))
            ++result.Written;
        result.Names.insert(name);
        result.Bytes += bundle.size();
        bundle.clear();
    };
    for (const std::string& digest : digests) {
        chunks::Md5 md5;
        // Malformed digests are skipped before being marked seen, and repeated digests are bundled
        // only once.
        if (!chunks::Md5FromHex(digest, md5) || !seen.insert(digest).second)
            continue;
        const bool packs = set == chunks::BundleSet::Packs;
        const std::string packPath = PackPath(packsFolder, digest);
        const std::string indexPath = IndexPath(packsFolder, digest);
        const std::string& memberPath = packs ? packPath : indexPath;
        std::error_code error;
        const uint64_t memberSize = fs::file_size(memberPath, error);
        if (error)
            throw std::runtime_error("cannot bundle " + memberPath + ": " + error.message());
        // Empty members and those at or above the size threshold are not bundled.
        if (memberSize == 0 || memberSize >= (packs ? chunks::PublishedBundlePack : chunks::PublishedBundledIndex))
            continue;
        const std::string indexBytes = platform::ReadWholeFile(indexPath);
        const chunks::PackIndex packIndex = chunks::ReadPackIndex(indexBytes, indexPath);
        const std::string member = packs ? platform::ReadWholeFile(packPath) : indexBytes;
        // A pack whose length disagrees with its own index is refused rather than bundled.
        if (packs && member.size() != packIndex.PackSize)
            throw std::runtime_error("cannot bundle " + packPath + ": " + std::to_string(member.size()) +
                                     " bytes, its index says " + std::to_string(packIndex.PackSize));
        // A new bundle starts when this member would push it past the target. Because an empty
        // bundle always takes the member, one larger than the target still gets a bundle of its
        // own.
        if (!bundle.empty() && bundle.size() + member.size() > chunks::BundleTargetSize)
            close();
        // The bundle number is the count of bundles already closed, which is the open one's
        // position, and the offset is its current length.
        index.Members.push_back({md5, static_cast<uint32_t>(index.Bundles.size()), bundle.size(),
                                 static_cast<uint32_t>(member.size()), packIndex.FileSize});
        bundle += member;
    }
    // Fewer than that fit in the first bundle, which is not written yet.
    if (index.Members.size() < chunks::BundleWorthFiles)
        return {};
    // The last open bundle is closed before the index is written, so the index lists every bundle.
    close();
    const std::string bytes = chunks::WriteBundleIndex(index);
    result.IndexDigest = chunks::Sha256Hex(bytes);
    const std::string name = chunks::BundleIndexFileName(result.IndexDigest);
    if (Place(packsFolder, name, result.IndexDigest, bytes, aside))
        ++result.Written;
    result.Names.insert(name);
    result.Bytes += bytes.size();
    result.Bundles = index.Bundles.size();
    result.Members = index.Members.size();
    return result;
}

bool BundleNamesOf(const std::string& packsFolder, const std::string& indexDigest, std::set<std::string>& names) {
    // Returns false, adding nothing, for a digest that is not SHA-256 hex or for an index that
    // cannot be read or parsed.
    if (!chunks::IsSha256Hex(indexDigest))
        return false;
    const std::string name = chunks::BundleIndexFileName(indexDigest);
    const std::string path = (fs::path(packsFolder) / name).string();
    try {
        const chunks::BundleIndex index = chunks::ReadBundleIndex(platform::ReadWholeFile(path), path);
        names.insert(name);
        for (const chunks::Bundle& bundle : index.Bundles)
            names.insert(chunks::BundleFileName(chunks::ToHex(bundle.Digest.data(), bundle.Digest.size())));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

size_t RemoveBundlesExcept(const std::string& packsFolder, const std::set<std::string>& keep) {
    std::error_code error;
    if (!fs::is_directory(packsFolder, error))
        return 0;
    // Paths are collected first and removed after the scan, so the directory is not changed while
    // it is iterated.
    std::vector<fs::path> doomed;
    for (const auto& entry : fs::directory_iterator(packsFolder, error)) {
        std::string name = entry.path().filename().string();
        // What a publish left half-written goes whatever its name.
        const bool part = name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
        if (part)
            name.resize(name.size() - 5);
        const size_t dot = name.find('.');
        // Only names of 64 hex digits followed by ".tvb" or ".tvbi" are touched. For example "<64
        // hex>.tvb.part" is stripped to "<64 hex>.tvb" and removed even when that name is kept.
        if (dot != 64 || !chunks::IsSha256Hex(name.substr(0, 64)) ||
            (name.substr(dot) != ".tvb" && name.substr(dot) != ".tvbi"))
            continue;
        if ((!keep.count(name) || part) && entry.is_regular_file(error))
            doomed.push_back(entry.path());
    }
    size_t removed = 0;
    // Counts only the removals RemoveFile reports as done.
    for (const fs::path& path : doomed)
        removed += platform::RemoveFile(path.string()) ? 1 : 0;
    return removed;
}

}  // namespace publish
