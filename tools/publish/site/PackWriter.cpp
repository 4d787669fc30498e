/*
 * Writes a file's pack and index into packsFolder, tells whether a pack from before is complete,
 * and removes packs no longer kept. WritePack streams the source through the chunker. Each chunk
 * is compressed into a frame in a part file while the same bytes are hashed with MD5. The pack is
 * renamed into place only when the digest still matches, and the index follows it. PackStillThere
 * accepts a pack only when its index parses against today's chunk parameters and the pack's size
 * equals the index's PackSize.
 */
#include "tools/publish/site/PackWriter.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "data/chunks/PackFrames.h"
#include "data/chunks/PackIndex.h"
#include "data/chunks/StreamChunker.h"
#include "data/md5.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Files.h"
#include "platform/ReadWholeFile.h"
#include "platform/ScopedRemove.h"
#include "tools/publish/site/ArchiveWriter.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// Only exactly 32 lowercase hex characters count, so names in upper case are never taken as
// digests.
bool IsDigest(const std::string& text) {
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

}  // namespace

std::string PackPath(const std::string& packsFolder, const std::string& digest) {
    return (fs::path(packsFolder) / (digest + ".zst")).string();
}

std::string IndexPath(const std::string& packsFolder, const std::string& digest) {
    return (fs::path(packsFolder) / (digest + ".idx")).string();
}

PackMade WritePack(const std::string& source, const std::string& packsFolder, const std::string& digest, int level,
                   std::atomic<uint64_t>* progress) {
    const std::string packPath = PackPath(packsFolder, digest);
    const std::string part = packPath + ".part";
    // Armed before the part file exists, so any throw from reading, compressing or the digest
    // check removes it; Release after the rename keeps the pack.
    ScopedRemove removePart;
    removePart.Arm(part);
    platform::File out(part, platform::File::Mode::CreateTruncate);
    chunks::PackFrames frames(level, chunks::DefaultChunkParams, source);
    TDigestContext md5;
    DigestInit(md5);
    // The MD5 comes from the very bytes the chunker hands out, so the digest check covers exactly
    // what was compressed, with no second read.
    const uint64_t size = chunks::CutFile(source, [&](const chunks::ChunkInfo& chunk, const uint8_t* bytes) {
        DigestUpdate(md5, bytes, chunk.Length);
        const std::string_view frame = frames.Add(bytes, chunk.Length, chunk.Hash);
        out.Write(frame.data(), frame.size());
        if (progress)
            *progress += chunk.Length;
    });
    // Finish may give a closing frame; an empty view writes nothing.
    const std::string_view last = frames.Finish(size);
    if (!last.empty())
        out.Write(last.data(), last.size());
    if (DigestToHex(DigestFinal(md5)) != digest)
        throw std::runtime_error(source + " changed while it was published");
    out.Close();
    platform::ReplaceFile(part, packPath);
    removePart.Release();

    // The index goes after the pack: PackStillThere judges a pack only through its index, so a
    // pack left without one is written again.
    const std::string indexBytes = chunks::WritePackIndex(frames.Index());
    WriteFileAtomically(IndexPath(packsFolder, digest), indexBytes);
    return {frames.Index().PackSize, indexBytes.size()};
}

bool PackStillThere(const std::string& packsFolder, const std::string& digest) {
    std::error_code error;
    const std::string indexPath = IndexPath(packsFolder, digest);
    if (!fs::is_regular_file(indexPath, error))
        return false;
    try {
        // A pack cut with an earlier chunking is written again with today's, once: the same
        // client then gives the same packs whether it was published before or not.
        const chunks::PackIndex index =
            chunks::ReadPackIndex(platform::ReadWholeFile(indexPath), indexPath, chunks::DefaultChunkParams);
        // Either a size that differs from PackSize or a pack file that cannot be measured makes
        // the pack count as incomplete.
        return fs::file_size(PackPath(packsFolder, digest), error) == index.PackSize && !error;
    } catch (const std::exception&) {
        return false;  // written again
    }
}

size_t RemovePacksExcept(const std::string& packsFolder, const std::set<std::string>& keep) {
    std::error_code error;
    if (!fs::is_directory(packsFolder, error))
        return 0;
    std::vector<fs::path> doomed;
    std::set<std::string> gone;
    for (const auto& entry : fs::directory_iterator(packsFolder, error)) {
        std::string name = entry.path().filename().string();
        // A trailing ".part" is dropped so a working file is judged by its base name: "<32
        // hex>.zst.part" is 41 characters, minus 5 gives 36 = 32 digits + ".zst".
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0)
            name.resize(name.size() - 5);
        if (name.size() != 36 || (name.compare(32, 4, ".zst") != 0 && name.compare(32, 4, ".idx") != 0))
            continue;
        const std::string digest = name.substr(0, 32);
        // gone holds digests, so a pack, its index and their part files count once together.
        if (IsDigest(digest) && !keep.count(digest) && entry.is_regular_file(error)) {
            doomed.push_back(entry.path());
            gone.insert(digest);
        }
    }
    // Files are removed after the listing ends, not while the directory is being iterated.
    for (const fs::path& path : doomed)
        platform::RemoveFile(path.string());
    return gone.size();
}

}  // namespace publish
