// Unpacking a downloaded ".bz2" archive into its target file.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "platform/File.h"
#include "platform/Files.h"
#include "update/BZip2.h"
#include "update/GetFilesThr.h"
#include "update/ProgressThrottle.h"
#include "update/ScopedRemove.h"
#include "update/WorkingNames.h"

namespace {

constexpr size_t CopyBlockSize = 65536;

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

        TBZDecompressionStream stream(archive);
        ProgressThrottle throttle(archiveSize);
        stream.OnProgress = [&] {
            const uint64_t position = Source->Position();
            if (throttle.Due(position)) {
                Value = GaugeValue(position);
                SetFileProgress();
            }
        };
        std::vector<char> block(CopyBlockSize);
        for (;;) {
            const size_t got = stream.Read(block.data(), block.size());
            if (got == 0)
                break;
            target.Write(block.data(), got);
        }
        if (!stream.StreamEnded())
            throw BZip2Error("The archive ends before its compressed stream does: " + archive.Path() +
                                 " (archive cut short, libbz2 code " + std::to_string(BZ_UNEXPECTED_EOF) + ")",
                             BZ_UNEXPECTED_EOF);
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
