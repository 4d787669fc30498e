#pragma once
// Checks an archive as its bytes arrive, keeping nothing but libbz2's state: whether it is one
// complete bzip2 stream and nothing after it, and the digest and size of what it unpacks to.
#include <bzlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/md5.h"
#include "platform/Http.h"

namespace publish {

class StreamCheck : public platform::HttpSink {
public:
    // unpacked receives the content as it is decoded (may be empty: only the digest is kept).
    explicit StreamCheck(std::function<void(const char*, size_t)> unpacked = nullptr);
    ~StreamCheck() override;
    StreamCheck(const StreamCheck&) = delete;
    StreamCheck& operator=(const StreamCheck&) = delete;

    void Begin(int64_t) override {}
    // Never raises: a fault is noted and the rest only counted.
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
    bz_stream stream_{};
    bool ended_ = false;
    TDigestContext digest_{};
    std::vector<char> output_;
    std::function<void(const char*, size_t)> unpacked_;
    Result result_;
};

}  // namespace publish
