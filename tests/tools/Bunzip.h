#pragma once
// Unpacks a ".bz2" archive in memory, insisting on one whole bzip2 stream and nothing after it,
// as the launcher does.
#include <string>

namespace tools_testing {

// std::runtime_error naming the file when it is not exactly one complete bzip2 stream.
std::string BunzipFile(const std::string& path);
std::string Bunzip(const std::string& compressed, const std::string& name);

}  // namespace tools_testing
