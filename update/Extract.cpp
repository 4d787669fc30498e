// Unpacking a downloaded ".bz2" archive into its target file.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "platform/File.h"
#include "platform/Files.h"
#include "update/BZip2.h"
#include "update/DecodeThreads.h"
#include "update/GetFilesThr.h"
#include "update/ParallelBunzip.h"
#include "update/ProgressThrottle.h"
#include "update/ScopedRemove.h"
#include "update/WorkingNames.h"

namespace {

constexpr size_t CopyBlockSize = 65536;
// A smaller archive is a block or two (up to 900 kB of data each): not worth starting threads.
constexpr uint64_t ParallelFrom = 1024 * 1024;

int32_t GaugeValue(uint64_t bytes) {
    return static_cast<int32_t>(std::min<uint64_t>(bytes, INT32_MAX));
}

}  // namespace

void GFilesThread::ExtractFile(const std::string& archiveName, const std::string& targetName) {
    // Destroyed last, after the archive is closed: the archive goes in every case once opened.
    ScopedRemove removeArchive;
    platform::File archive(archiveName, platform::File::Mode::ReadDenyWrite);
    removeArchive.Arm(archiveName);

    // The target is replaced only by a complete file on the disk: a damaged or cut-short
    // archive, a kill or a power cut leaves the old contents in place. The working name carries
    // a suffix no list may use, so it never meets a listed file.
    const std::string partName = targetName + WorkSuffix;
    ScopedRemove removePart;
    {
        platform::File part(partName, platform::File::Mode::CreateTruncate);
        removePart.Arm(partName);
        DecompressStream(archive, part);
        part.Sync();
        part.Close();
    }
    archive.Close();
    platform::RemoveFile(archiveName);
    removeArchive.Release();
    platform::ReplaceFile(partName, targetName);
    removePart.Release();
}

void GFilesThread::DecompressStream(platform::File& archive, platform::File& target) {
    std::exception_ptr failure;
    try {
        Source = &archive;
        GaugeSel = 0;
        const uint64_t archiveSize = archive.Size();
        Value = GaugeValue(archiveSize);
        SetGaugeMax();

        // An archive of several blocks is unpacked on every core; a small one on this thread.
        // The target is written here, in order.
        std::unique_ptr<DecodeThreads> threads;
        if (archiveSize > ParallelFrom)
            threads = std::make_unique<DecodeThreads>();
        ParallelBunzip stream(
            archive.Path(), [&](const char* data, size_t size) { target.Write(data, size); }, threads.get());
        ProgressThrottle throttle(archiveSize);
        std::vector<char> block(CopyBlockSize);
        for (;;) {
            const size_t got = archive.Read(block.data(), block.size());
            if (got == 0)
                break;
            stream.Feed(block.data(), got);
            const uint64_t position = archive.Position();
            if (throttle.Due(position)) {
                Value = GaugeValue(position);
                SetFileProgress();
            }
        }
        stream.Finish();
        const uint64_t position = archive.Position();
        if (throttle.Pending(position)) {
            Value = GaugeValue(position);
            SetFileProgress();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    Source = nullptr;
    Value = 0;
    try {
        SetFileProgress();
    } catch (...) {
        // The first error is the one worth reporting.
        if (!failure)
            throw;
    }
    if (failure)
        std::rethrow_exception(failure);
}
