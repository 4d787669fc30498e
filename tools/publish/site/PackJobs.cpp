/*
 * Writes the packs of a publish on a pool of threads. Sources are merged by digest, digests with a
 * complete pack already in packsFolder are counted as kept, and the rest are written largest
 * first. The calling thread polls the pool every 100 ms to report progress and takes results in
 * order. At the end it adds up the on-disk sizes of every listed pack and its index.
 */
#include "tools/publish/site/PackJobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>

#include "platform/Files.h"
#include "platform/OrderedPool.h"
#include "tools/publish/site/PackWriter.h"
#include "tools/publish/site/Publisher.h"

namespace fs = std::filesystem;

namespace publish {

PacksWritten WritePacks(const std::vector<PackSource>& files, const std::string& packsFolder, unsigned threads,
                        int level, PublishProgress& progress) {
    platform::ForceDirectories(packsFolder);
    // emplace keeps the first source of each digest, so later files with the same digest share its
    // pack.
    std::map<std::string, const PackSource*> byDigest;
    for (const PackSource& file : files)
        byDigest.emplace(file.Digest, &file);
    PacksWritten result;
    std::vector<const PackSource*> todo;
    for (const auto& [digest, file] : byDigest) {
        if (PackStillThere(packsFolder, digest))
            ++result.Kept;
        else
            todo.push_back(file);
    }
    // The largest first, as for the archives.
    std::stable_sort(todo.begin(), todo.end(), [](const PackSource* a, const PackSource* b) { return a->Size > b->Size; });
    uint64_t total = 0;
    for (const PackSource* file : todo)
        total += file->Size;
    std::atomic<uint64_t> done{0};
    // done is shared by every WritePack, which adds the bytes it reads, so progress counts bytes
    // across all threads.
    OrderedPool<bool> pool(todo.size(), threads, todo.size(), [&](size_t i) {
        WritePack(todo[i]->SourcePath, packsFolder, todo[i]->Digest, level, &done);
        return true;
    });
    for (size_t taken = 0; taken < todo.size();) {
        progress.Packing(taken, todo.size(), done, total);
        // A wait that times out only redraws progress; taken advances once the next result in
        // order is ready.
        if (!pool.WaitNext(std::chrono::milliseconds(100)))
            continue;
        pool.Take();
        ++taken;
    }
    progress.Packing(todo.size(), todo.size(), done, total);
    result.Written = todo.size();
    // A missing file counts 0 bytes instead of failing the total.
    auto sizeOf = [](const std::string& path) {
        std::error_code error;
        const auto size = fs::file_size(path, error);
        return error ? 0 : static_cast<uint64_t>(size);
    };
    for (const auto& [digest, file] : byDigest)
        result.Bytes += sizeOf(PackPath(packsFolder, digest)) + sizeOf(IndexPath(packsFolder, digest));
    return result;
}

}  // namespace publish
