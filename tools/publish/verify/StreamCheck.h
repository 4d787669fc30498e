#pragma once
// Checks an archive as its bytes arrive, keeping nothing but libbz2's state: whether it is one
// complete bzip2 stream and nothing after it, and the digest and size of what it unpacks to.
// Reading stops at the first fault: bytes that are no bzip2 from the first on, an archive
// larger than it may be, or more content than it may unpack to.
#include <bzlib.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/md5.h"
#include "platform/Http.h"

namespace publish {

// Raised by a sink that needs no more bytes: the reader stops and the sink knows why.
struct StopReading : std::runtime_error {
    StopReading() : std::runtime_error("reading stopped") {}
};

struct StreamLimits {
    uint64_t MaxArchive = std::numeric_limits<uint64_t>::max();  // bytes of the archive
    uint64_t MaxContent = std::numeric_limits<uint64_t>::max();  // bytes it unpacks to
};

// What an archive listed at listedSize bytes may be: exactly that large, and unpacking to at
// most 1000 times that, never less than 64 MiB allowed; far above what any real game file
// compresses to, and a bomb stops there.
StreamLimits ListedArchiveLimits(uint64_t listedSize);

class StreamCheck : public platform::HttpSink {
public:
    // unpacked receives the content as it is decoded (may be empty: only the digest is kept).
    explicit StreamCheck(std::function<void(const char*, size_t)> unpacked = nullptr, StreamLimits limits = {});
    ~StreamCheck() override;
    StreamCheck(const StreamCheck&) = delete;
    StreamCheck& operator=(const StreamCheck&) = delete;

    void Begin(int64_t) override {}
    // A fault is noted, then StopReading raised; later bytes are only counted.
    void Write(const void* data, size_t count) override;

    struct Result {
        uint64_t ArchiveSize = 0;
        uint64_t ContentSize = 0;
        std::string Digest;   // of the content; valid when Problem is empty
        std::string Problem;  // "" when the bytes were one complete bzip2 stream
    };
    // Call once all bytes are in.
    Result Finish();

private:
    void Fail(const std::string& problem);

    StreamLimits limits_;
    std::string head_;  // the first bytes, until the bzip2 signature is checked
    bz_stream stream_{};
    bool ended_ = false;
    TDigestContext digest_{};
    std::vector<char> output_;
    std::function<void(const char*, size_t)> unpacked_;
    Result result_;
};

}  // namespace publish
