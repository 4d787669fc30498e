#pragma once
// Which names of the source client can reach players.
#include <string>

namespace publish {

// Why the launcher could not take this file (a "/"-separated path relative to the client)
// from the list, or the list could not carry it; "" when it can.
std::string RefusalReason(const std::string& relativePath);

// Why the name may not reach players as named over HTTP; "" when it is URL-safe. The launcher
// puts list paths into URLs without encoding them.
std::string UrlWarning(const std::string& relativePath);

// The list's form of a relative path: "\" between folders.
std::string ToListPath(const std::string& relativePath);

}  // namespace publish
