#pragma once
// Reads a file once for its digest and, when asked, its bzip2 archive. Archives are written
// under a temporary name and renamed into place only when complete, so that a server never
// hands out half an archive.
#include <atomic>
#include <cstdint>
#include <string>

namespace publish {

struct CompressedFile {
    std::string Digest;     // lowercase MD5 of the source
    uint64_t SourceSize = 0;
    uint64_t ArchiveSize = 0;
    std::string ArchiveDigest;  // lowercase MD5 of the archive as written
};

// Bytes read so far are added to progress (may be null). Errors name the file.
std::string DigestFile(const std::string& source, std::atomic<uint64_t>* progress);
// One bzip2 stream, block size 9, written to archive + ".part" then renamed to archive.
CompressedFile CompressFile(const std::string& source, const std::string& archive,
                            std::atomic<uint64_t>* progress);
// The same for bytes held in memory (the update list).
uint64_t CompressText(const std::string& text, const std::string& archive);

// Writes text to path + ".part", then renames it over path in one step.
void WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace publish
