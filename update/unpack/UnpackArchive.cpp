/*
 * Unpacks one bzip2 archive, read from a file or held in memory, into a new work file. The bytes
 * go through ParallelBunzip in pieces of CopyBlockSize and out through CheckedOutput, which bounds
 * the size, feeds the digest and writes the target. Finish and then Check must follow the last
 * Feed, so the digest is compared only after the stream's end and combined CRC are checked. Decode
 * threads are handed over only for inputs larger than ParallelFrom.
 */
#include "update/unpack/UnpackArchive.h"

#include <algorithm>
#include <vector>

#include "data/md5.h"
#include "platform/File.h"
#include "platform/Files.h"
#include "update/unpack/ParallelBunzip.h"
#include "platform/ScopedRemove.h"

namespace {

constexpr size_t CopyBlockSize = 65536;
constexpr uint64_t ParallelFrom = 1024 * 1024;

// Where the unpacked bytes go: into the target through its fingerprint, never past the bound.
class CheckedOutput {
public:
    CheckedOutput(platform::File& target, const std::string& archiveName, const UnpackRules& rules)
        : target_(target), archiveName_(archiveName), rules_(rules) {
        DigestInit(context_);
    }

    void Write(const char* data, size_t size) {
        // Subtracting keeps this from overflowing: written_ only grows by sizes that passed here,
        // so it never exceeds SizeLimit. With a limit of 100, 95 written and size 6, 6 > 5 refuses
        // the write before anything is hashed or written.
        if (size > rules_.SizeLimit - written_)
            throw UnpackRefused(archiveName_ + ": unpacks to more than " + std::to_string(rules_.SizeLimit) +
                                " bytes, more than any file of an archive of its size");
        written_ += size;
        // An empty Digest means no hashing here and no comparison in Check.
        if (!rules_.Digest.empty())
            DigestUpdate(context_, data, size);
        target_.Write(data, size);
    }

    // Once the stream ended: the file must be the one the list vouches for.
    void Check() {
        if (!rules_.Digest.empty() && DigestToHex(DigestFinal(context_)) != rules_.Digest)
            throw DigestMismatch(archiveName_ + ": the unpacked file does not match the list's digest");
    }

private:
    platform::File& target_;
    const std::string& archiveName_;
    const UnpackRules& rules_;
    TDigestContext context_;
    uint64_t written_ = 0;
};

// Makes workName with fill and hands it over complete, still open and not yet on the disk.
// Nothing stays when fill fails.
template <class Fill> platform::File MakeWorkFile(const std::string& workName, Fill fill) {
    // Armed only once the file is created and released only after fill returns, so an exception
    // from fill leaves the removal armed.
    ScopedRemove removeWork;
    platform::File work(workName, platform::File::Mode::CreateTruncate);
    removeWork.Arm(workName);
    fill(work);
    removeWork.Release();
    return work;
}

}  // namespace

// Strictly greater: an input of exactly 1 MiB decodes on the caller's thread.
bool WorthThreads(uint64_t archiveSize) { return archiveSize > ParallelFrom; }

void UnpackStream(platform::File& archive, platform::File& target, DecodeThreads* threads,
                  const UnpackProgress& progress, const UnpackRules& rules) {
    CheckedOutput output(target, archive.Path(), rules);
    ParallelBunzip stream(
        archive.Path(), [&](const char* data, size_t size) { output.Write(data, size); }, threads);
    // Not thread_local: mingw-w64 destroys those after freeing the thread's TLS memory.
    std::vector<char> block(CopyBlockSize);
    for (;;) {
        const size_t got = archive.Read(block.data(), block.size());
        // A read of zero bytes ends the input; Finish then tells whether the stream really ended
        // there.
        if (got == 0)
            break;
        stream.Feed(block.data(), got);
        if (progress)
            progress(archive.Position());
    }
    stream.Finish();
    output.Check();
}

platform::File UnpackArchive(const std::string& archiveName, const std::string& workName, DecodeThreads* threads,
                             const UnpackProgress& progress, const UnpackRules& rules) {
    // Destroyed last, after the archive is closed: the archive goes in every case once opened.
    ScopedRemove removeArchive;
    platform::File archive(archiveName, platform::File::Mode::ReadDenyWrite);
    // Armed right after opening, so the archive is removed whether unpacking fails or succeeds.
    removeArchive.Arm(archiveName);
    const uint64_t size = archive.Size();
    platform::File work = MakeWorkFile(workName, [&](platform::File& target) {
        UnpackStream(archive, target, WorthThreads(size) ? threads : nullptr, progress, rules);
    });
    archive.Close();
    platform::RemoveFile(archiveName);
    removeArchive.Release();
    return work;
}

platform::File UnpackBytes(const std::string& bytes, const std::string& archiveName, const std::string& workName,
                           DecodeThreads* threads, const UnpackProgress& progress, const UnpackRules& rules) {
    return MakeWorkFile(workName, [&](platform::File& work) {
        CheckedOutput output(work, archiveName, rules);
        ParallelBunzip stream(
            archiveName, [&](const char* data, size_t size) { output.Write(data, size); },
            WorthThreads(bytes.size()) ? threads : nullptr);
        // Progress here counts bytes fed, just as UnpackArchive reports the archive's read
        // position.
        for (size_t at = 0; at < bytes.size();) {
            const size_t count = std::min(CopyBlockSize, bytes.size() - at);
            stream.Feed(bytes.data() + at, count);
            at += count;
            if (progress)
                progress(at);
        }
        stream.Finish();
        output.Check();
    });
}
