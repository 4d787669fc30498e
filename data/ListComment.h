#pragma once
// The trusted comment of the update list's signature, which binds the signature to one list:
// fields separated by blanks or tabs, "key:value" or a bare word. "file:files.lst.bz2" and
// "rev:N" (the list's Rev) must appear exactly once; "expires:T" (Unix time) and "channel:NAME"
// (the channel the list is for; none: DefaultChannel) at most once. Other fields ("timestamp:T", minisign's "hashed") are allowed and not looked at.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace minisign {

// The channel of a list that names none, and of every program not told another: lists signed
// before channels existed are the served ones.
inline constexpr char DefaultChannel[] = "live";
inline constexpr size_t MaxChannelSize = 32;

// 1 to MaxChannelSize letters, digits, '-' or '_'.
bool IsChannelName(std::string_view name);
// "" when name may be a channel; otherwise why not, naming it.
std::string ChannelProblem(std::string_view name);

struct ListComment {
    std::string File;
    int64_t Rev = 0;
    std::optional<int64_t> Expires;
    std::string Channel = DefaultChannel;
};

// SignatureError saying which field is missing, repeated, not a number or not a channel name.
ListComment ParseListComment(std::string_view comment);
// What the publisher signs: "timestamp:T\tfile:files.lst.bz2\trev:N", then "\texpires:E" and
// "\tchannel:NAME" when given (a channel it names must be one).
std::string FormatListComment(int64_t timestamp, int64_t rev, std::optional<int64_t> expires,
                              const std::optional<std::string>& channel = std::nullopt);

// An expiry (Unix seconds) as people read it, "2027-01-15 12:00:00 UTC", and as monitoring
// reads it, "2027-01-15T12:00:00Z" (ISO 8601). Proleptic Gregorian, any year from 0 to 9999;
// a time outside those years is written as its Unix seconds.
std::string UtcText(int64_t unixSeconds);
std::string UtcIso8601(int64_t unixSeconds);

}  // namespace minisign
