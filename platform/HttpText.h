#pragma once
// The pieces of HTTP text both transfers read or write the same way.
#include <cstdint>
#include <string>

namespace platform {

// The validator to guard a later range request with: the ETag when it is a strong one (a weak
// one may not be used in If-Range), else the Last-Modified date; "" when neither is usable. A
// value with a control character is never used: it would end up inside a request header.
std::string ChooseValidator(const std::string& etag, const std::string& lastModified);

// true when text may stand in a request header as it is: not empty, no control character.
bool IsHeaderValue(const std::string& text);

// FIRST, LAST and LENGTH of "bytes FIRST-LAST/LENGTH" (Content-Range); LENGTH -1 for "*".
// false when it is not of that form, or LAST is past the end.
bool ReadContentRange(const std::string& contentRange, int64_t& first, int64_t& last, int64_t& total);
// The first byte of "bytes FIRST-LAST/LENGTH" (Content-Range); -1 when it is not of that form.
int64_t ContentRangeStart(const std::string& contentRange);

// The seconds of a Retry-After in its seconds form ("120"); -1 for none, for the date form or
// for anything else.
int RetryAfterSeconds(const std::string& retryAfter);

// url with every byte a URL may not hold as it is written as %XX: blanks, control bytes, DEL and
// bytes of 0x80 and above. Everything else, "%" included, stays as it was given.
std::string EncodeUrlBytes(const std::string& url);

}  // namespace platform
