// Unpacking a downloaded ".bz2" archive into its target file.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>

#include "platform/File.h"
#include "platform/Files.h"
#include "update/unpack/DecodeThreads.h"
#include "update/view/Gauge.h"
#include "update/run/GetFilesThr.h"
#include "update/view/GaugeFeed.h"
#include "platform/ScopedRemove.h"
#include "update/unpack/SizeLimits.h"
#include "update/unpack/UnpackArchive.h"
#include "data/WorkingNames.h"

void GFilesThread::ExtractFile(const std::string& archiveName, const std::string& targetName) {
    ExtractFile(archiveName, targetName, 0);
}

void GFilesThread::ExtractFile(const std::string& archiveName, const std::string& targetName, uint64_t sizeLimit) {
    // Destroyed last, after the archive is closed: the archive goes in every case once opened.
    ScopedRemove removeArchive;
    platform::File archive(archiveName, platform::File::Mode::ReadDenyWrite);
    removeArchive.Arm(archiveName);
    if (sizeLimit == 0)
        sizeLimit = UnpackLimit(archive.Size());

    // The target is replaced only by a complete file on the disk: a damaged or cut-short
    // archive, a kill or a power cut leaves the old contents in place. The working name carries
    // a suffix no list may use, so it never meets a listed file.
    const std::string partName = targetName + WorkSuffix;
    ScopedRemove removePart;
    {
        platform::File part(partName, platform::File::Mode::CreateTruncate);
        removePart.Arm(partName);
        DecompressStream(archive, part, sizeLimit);
        part.Sync();
        part.Close();
    }
    archive.Close();
    platform::RemoveFile(archiveName);
    removeArchive.Release();
    platform::ReplaceFile(partName, targetName);
    removePart.Release();
}

void GFilesThread::DecompressStream(platform::File& archive, platform::File& target, uint64_t sizeLimit) {
    std::exception_ptr failure;
    GaugeFeed gauge = FileGaugeFeed();
    try {
        GaugeSel = 0;
        const uint64_t archiveSize = archive.Size();
        const GaugeScale scale(archiveSize);
        Value = scale.Maximum();
        SetGaugeMax();

        // An archive of several blocks is unpacked on every core; a small one on this thread.
        // The target is written here, in order.
        std::unique_ptr<DecodeThreads> threads;
        if (WorthThreads(archiveSize))
            threads = std::make_unique<DecodeThreads>();
        gauge.Begin(archiveSize, scale);
        UnpackRules rules;
        rules.SizeLimit = sizeLimit;
        UnpackStream(archive, target, threads.get(), [&gauge](uint64_t position) { gauge.Feed(position); }, rules);
        gauge.Flush(archive.Position());
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        gauge.Zero();
    } catch (...) {
        // The first error is the one worth reporting.
        if (!failure)
            throw;
    }
    if (failure)
        std::rethrow_exception(failure);
}
