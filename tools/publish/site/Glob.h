#pragma once
// The file patterns of the publish configuration.
#include <string>

namespace publish {

// Matches a "/"-separated relative path against a pattern, ignoring ASCII case (the client
// lives on a Windows file system). "*" and "?" stay within one folder name, "**" crosses
// folders ("**/" also matches no folder at all), "\" in a pattern is read as "/". A pattern
// without "/" is tried against the file's name alone, in any folder.
bool MatchGlob(const std::string& pattern, const std::string& path);

}  // namespace publish
