#pragma once
// The body of an answer to a request of several ranges (206, "multipart/byteranges"), read as
// it arrives, in pieces of any size: the head of each part is read and checked, its bytes go to
// the sink. Strict: the parts are exactly the ranges asked for, in that order, each of its
// exact length, with nothing around them but the delimiter lines. Any other body is an error
// naming the URL.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Http.h"

namespace platform {

// The boundary of a Content-Type "multipart/byteranges; boundary=..." (the value quoted or
// not); "" for any other type, and for a boundary that is missing, empty or longer than 70.
std::string ByteRangesBoundary(const std::string& contentType);

class ByteRangePartsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteRangeParts {
public:
    // ranges: what the request asked for, in its order. url names the answer in errors. sink
    // hears BeginPart(k) before the bytes of ranges[k], and then those bytes.
    ByteRangeParts(std::string boundary, std::vector<HttpByteRange> ranges, std::string url, HttpSink& sink);
    ByteRangeParts(const ByteRangeParts&) = delete;
    ByteRangeParts& operator=(const ByteRangeParts&) = delete;

    // The next piece of the body; raises ByteRangePartsError on a body not of the form above
    // (and passes on what the sink raises).
    void Write(const void* data, size_t count);
    // true once the closing delimiter came: every part came whole.
    bool Complete() const;
    // Where a body that ends now stops, for its error ("in part 2 of 3"); "" when Complete.
    std::string WhereItEnds() const;

private:
    enum class State {
        Opening,    // before the first delimiter: an empty line may come first
        Delimiter,  // matching expected_ (a line break, "--" and the boundary)
        AfterDelimiter,  // "\r\n" for another part, or "--" to close
        Head,       // a part's header lines, up to an empty one
        Body,       // a part's bytes
        Closing,    // after the closing "--": its line break, or nothing
        Done,
    };
    void Fail(const std::string& what) const;
    // One byte of anything but a part's body.
    void Take(char c);
    void HeadLine();
    void BeginBody();

    const std::string boundary_;
    const std::vector<HttpByteRange> ranges_;
    const std::string url_;
    HttpSink& sink_;
    State state_ = State::Opening;
    std::string expected_;  // what State::Delimiter and State::Closing wait for
    size_t matched_ = 0;    // of expected_, or of AfterDelimiter's two bytes
    char afterFirst_ = 0;
    std::string line_;      // the head line being read
    size_t headBytes_ = 0;  // of the part's head so far
    std::string contentRange_;
    bool sawContentRange_ = false;
    size_t part_ = 0;       // parts begun
    uint64_t left_ = 0;     // bytes of the part's body still to come
    int64_t total_ = -2;    // the whole body's length the parts announce; -2 before the first
};

}  // namespace platform
