#pragma once
// Which names of the source client can reach players.
#include <string>
#include <vector>

namespace publish {

// Why the launcher could not take this file (a "/"-separated path relative to the client)
// from the list, or the list could not carry it; "" when it can.
std::string RefusalReason(const std::string& relativePath);

// Why the name may not reach players as named over HTTP; "" when it is URL-safe. The launcher
// puts list paths into URLs without encoding them.
std::string UrlWarning(const std::string& relativePath);

// "a: differs from b only in letter case" for every file whose path is another's, or another's
// folder, but for letter case: one file on the players' Windows. Paths are "/"-separated.
std::vector<std::string> CaseClashes(const std::vector<std::string>& relativePaths);

// A warning for every file "y.bz2" beside a file "y" (any case): the launcher downloads the
// archive of "y" to that name, so every update of "y" replaces and then removes it.
std::vector<std::string> ArchiveNameWarnings(const std::vector<std::string>& relativePaths);

// The list's form of a relative path: "\" between folders.
std::string ToListPath(const std::string& relativePath);

}  // namespace publish
