#pragma once
// The trusted comment of the update list's signature, which binds the signature to one list:
// fields separated by blanks or tabs, "key:value" or a bare word. "file:files.lst.bz2" and
// "rev:N" (the list's Rev) must appear exactly once; "expires:T" (Unix time) at most once.
// Other fields ("timestamp:T", minisign's "hashed") are allowed and not looked at.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace minisign {

struct ListComment {
    std::string File;
    int64_t Rev = 0;
    std::optional<int64_t> Expires;
};

// SignatureError saying which field is missing, repeated or not a number.
ListComment ParseListComment(std::string_view comment);
// What the publisher signs: "timestamp:T\tfile:files.lst.bz2\trev:N", then "\texpires:E" when
// given.
std::string FormatListComment(int64_t timestamp, int64_t rev, std::optional<int64_t> expires);

}  // namespace minisign
