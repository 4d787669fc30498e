/*
 * Streams data in 1 MiB chunks through MD5 and, when compressing, libbz2 into a PartFile, which
 * writes target + ".part" while hashing its own output. Commit renames the part over the target at
 * once; Finish leaves it for ArchivesAside, which collects archive paths from any thread, renames
 * them all in MoveAllIntoPlace and deletes leftover parts when destroyed. CompressText and
 * WriteFileAtomically follow the same part-then-rename path for bytes in memory.
 */
#include "tools/publish/site/ArchiveWriter.h"

#include <bzlib.h>

#include <stdexcept>
#include <vector>

#include "data/md5.h"
#include "platform/File.h"
#include "platform/Files.h"

namespace publish {

namespace {

// Used for both the read buffer and libbz2's output buffer.
constexpr size_t ChunkSize = 1 << 20;

// A file being written under a temporary name; removed unless committed. It keeps the digest of
// what went into it, so the next publish can tell a damaged archive of the right size.
class PartFile {
public:
    explicit PartFile(const std::string& target)
        : target_(target), part_(target + ".part"), file_(part_, platform::File::Mode::CreateTruncate) {
        DigestInit(digest_);
    }
    // Any exception before Commit or Finish ends here: the part is closed if still open and
    // removed, so no half-written file stays behind.
    ~PartFile() {
        if (!committed_) {
            if (file_.IsOpen()) {
                try {
                    file_.Close();
                } catch (...) {
                    // the write already failed; the half-written file goes anyway
                }
            }
            platform::RemoveFile(part_);
        }
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Hashing exactly the bytes written makes ArchiveDigest the MD5 of the file on disk.
    void Write(const void* data, size_t count) {
        file_.Write(data, count);
        DigestUpdate(digest_, data, count);
    }
    // Closes and moves the finished file over the target; returns its size.
    uint64_t Commit() {
        const uint64_t size = Finish();
        platform::ReplaceFile(part_, target_);
        return size;
    }
    // Closes the finished file and leaves it at its temporary name; returns its size.
    uint64_t Finish() {
        // The size is the write position before closing; setting committed_ hands the part over to
        // the caller, so the destructor no longer removes it.
        const uint64_t size = file_.Position();
        file_.Close();
        committed_ = true;
        return size;
    }
    std::string Digest() { return DigestToHex(DigestFinal(digest_)); }

private:
    std::string target_;
    std::string part_;
    platform::File file_;
    TDigestContext digest_;
    bool committed_ = false;
};

// A libbz2 compression state, ended on every path.
class Bz2Compressor {
public:
    explicit Bz2Compressor(const std::string& archive) : archive_(archive), output_(ChunkSize) {
        // Block size 9 is libbz2's largest; verbosity 0 and work factor 0 take the library
        // defaults.
        const int result = BZ2_bzCompressInit(&stream_, 9, 0, 0);
        if (result != BZ_OK)
            throw std::runtime_error("libbz2 cannot start compressing " + archive + " (code " + std::to_string(result) + ")");
    }
    ~Bz2Compressor() { BZ2_bzCompressEnd(&stream_); }
    Bz2Compressor(const Bz2Compressor&) = delete;
    Bz2Compressor& operator=(const Bz2Compressor&) = delete;

    void Feed(const char* data, size_t count, PartFile& out) { Run(data, count, BZ_RUN, out); }
    void Finish(PartFile& out) { Run(nullptr, 0, BZ_FINISH, out); }

private:
    // Each pass offers a full output buffer and writes whatever libbz2 produced. With BZ_RUN it
    // stops once all input is consumed; with BZ_FINISH it keeps looping until BZ_STREAM_END, since
    // flushing can take several buffers. Negative results are libbz2 errors.
    void Run(const char* data, size_t count, int action, PartFile& out) {
        stream_.next_in = const_cast<char*>(data);
        stream_.avail_in = static_cast<unsigned>(count);
        for (;;) {
            stream_.next_out = output_.data();
            stream_.avail_out = static_cast<unsigned>(output_.size());
            const int result = BZ2_bzCompress(&stream_, action);
            if (result < 0)
                throw std::runtime_error("libbz2 failed compressing " + archive_ + " (code " + std::to_string(result) + ")");
            out.Write(output_.data(), output_.size() - stream_.avail_out);
            if (action == BZ_FINISH ? result == BZ_STREAM_END : stream_.avail_in == 0)
                return;
        }
    }

    std::string archive_;
    bz_stream stream_{};
    std::vector<char> output_;
};

}  // namespace

std::string DigestFile(const std::string& source, std::atomic<uint64_t>* progress) {
    platform::File in(source, platform::File::Mode::ReadDenyWrite);
    std::vector<char> buffer(ChunkSize);
    TDigestContext context;
    DigestInit(context);
    // Read returns 0 at the end of the file, which ends the loop; progress grows once per chunk.
    while (const size_t got = in.Read(buffer.data(), buffer.size())) {
        DigestUpdate(context, buffer.data(), got);
        if (progress)
            *progress += got;
    }
    return DigestToHex(DigestFinal(context));
}

namespace {

CompressedFile Compress(const std::string& source, const std::string& archive, std::atomic<uint64_t>* progress,
                        ArchivesAside* aside) {
    platform::File in(source, platform::File::Mode::ReadDenyWrite);
    PartFile out(archive);
    Bz2Compressor compressor(archive);
    std::vector<char> buffer(ChunkSize);
    TDigestContext context;
    DigestInit(context);
    CompressedFile result;
    // One pass both digests the source and feeds the compressor, so each file is read only once.
    while (const size_t got = in.Read(buffer.data(), buffer.size())) {
        DigestUpdate(context, buffer.data(), got);
        compressor.Feed(buffer.data(), got, out);
        result.SourceSize += got;
        if (progress)
            *progress += got;
    }
    compressor.Finish(out);
    result.Digest = DigestToHex(DigestFinal(context));
    // Set aside, the archive stays at its .part name and is registered so MoveAllIntoPlace or the
    // destructor deals with it.
    if (aside) {
        result.ArchiveSize = out.Finish();
        aside->Add(archive);
    } else {
        result.ArchiveSize = out.Commit();
    }
    // The archive digest is taken after closing; it comes from the running hash, not from
    // rereading the file.
    result.ArchiveDigest = out.Digest();
    return result;
}

}  // namespace

CompressedFile CompressFile(const std::string& source, const std::string& archive, std::atomic<uint64_t>* progress) {
    return Compress(source, archive, progress, nullptr);
}

CompressedFile CompressFileAside(const std::string& source, const std::string& archive,
                                 std::atomic<uint64_t>* progress, ArchivesAside& aside) {
    return Compress(source, archive, progress, &aside);
}

// After a complete MoveAllIntoPlace the list is empty, so only parts that were never moved are
// deleted.
ArchivesAside::~ArchivesAside() {
    for (const std::string& archive : archives_)
        platform::RemoveFile(archive + ".part");
}

void ArchivesAside::Add(const std::string& archive) {
    std::lock_guard<std::mutex> lock(mutex_);
    archives_.push_back(archive);
}

void ArchivesAside::MoveAllIntoPlace() {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!archives_.empty()) {
        // An entry is popped only after its rename succeeds; if one throws, it and the rest stay
        // listed and their parts are removed by the destructor.
        platform::ReplaceFile(archives_.back() + ".part", archives_.back());
        archives_.pop_back();
    }
}

// Returns the archive's size; no digest is kept for in-memory text.
uint64_t CompressText(const std::string& text, const std::string& archive) {
    PartFile out(archive);
    Bz2Compressor compressor(archive);
    compressor.Feed(text.data(), text.size(), out);
    compressor.Finish(out);
    return out.Commit();
}

void WriteFileAtomically(const std::string& path, const std::string& text) {
    PartFile out(path);
    out.Write(text.data(), text.size());
    out.Commit();
}

}  // namespace publish
