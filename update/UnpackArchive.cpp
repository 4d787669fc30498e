#include "update/UnpackArchive.h"

#include <vector>

#include "platform/File.h"
#include "platform/Files.h"
#include "update/ParallelBunzip.h"
#include "update/ScopedRemove.h"

namespace {

constexpr size_t CopyBlockSize = 65536;
constexpr uint64_t ParallelFrom = 1024 * 1024;

}  // namespace

bool WorthThreads(uint64_t archiveSize) { return archiveSize > ParallelFrom; }

void UnpackStream(platform::File& archive, platform::File& target, DecodeThreads* threads,
                  const UnpackProgress& progress) {
    ParallelBunzip stream(
        archive.Path(), [&](const char* data, size_t size) { target.Write(data, size); }, threads);
    // One block per thread for all the archives it unpacks.
    thread_local std::vector<char> block(CopyBlockSize);
    for (;;) {
        const size_t got = archive.Read(block.data(), block.size());
        if (got == 0)
            break;
        stream.Feed(block.data(), got);
        if (progress)
            progress(archive.Position());
    }
    stream.Finish();
}

uint64_t UnpackArchive(const std::string& archiveName, const std::string& workName, DecodeThreads* threads,
                       const UnpackProgress& progress) {
    // Destroyed last, after the archive is closed: the archive goes in every case once opened.
    ScopedRemove removeArchive;
    platform::File archive(archiveName, platform::File::Mode::ReadDenyWrite);
    removeArchive.Arm(archiveName);
    const uint64_t size = archive.Size();

    ScopedRemove removeWork;
    {
        platform::File work(workName, platform::File::Mode::CreateTruncate);
        removeWork.Arm(workName);
        UnpackStream(archive, work, WorthThreads(size) ? threads : nullptr, progress);
        // On the disk before it can replace anything: a power cut never leaves an empty file
        // under a game file's name.
        work.Sync();
        work.Close();
    }
    archive.Close();
    platform::RemoveFile(archiveName);
    removeArchive.Release();
    removeWork.Release();
    return size;
}
