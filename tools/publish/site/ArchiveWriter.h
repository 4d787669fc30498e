#pragma once
// Reads a file once for its digest and, when asked, its bzip2 archive. Archives are written
// under a temporary name and renamed into place only when complete, so that a server never
// hands out half an archive.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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
// The same, left at archive + ".part" for `aside` to move into place with the others.
CompressedFile CompressFileAside(const std::string& source, const std::string& archive,
                                 std::atomic<uint64_t>* progress, class ArchivesAside& aside);

// The archives a publish wrote aside, moved over the served ones together just before the list.
// Publishing replaces `<path>.bz2` in place, so a player's run that took the list before it meets
// the new archives from the moment they are there: kept aside while the rest is compressed and
// packed, they leave that run a moment's window instead of the whole publish. What was not moved
// is removed when this goes away.
class ArchivesAside {
public:
    ArchivesAside() = default;
    ~ArchivesAside();
    ArchivesAside(const ArchivesAside&) = delete;
    ArchivesAside& operator=(const ArchivesAside&) = delete;

    void Add(const std::string& archive);  // any thread
    void MoveAllIntoPlace();

private:
    std::mutex mutex_;
    std::vector<std::string> archives_;
};

// The same for bytes held in memory (the update list).
uint64_t CompressText(const std::string& text, const std::string& archive);

// Writes text to path + ".part", then renames it over path in one step.
void WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace publish
