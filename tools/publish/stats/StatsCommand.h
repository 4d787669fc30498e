#pragma once
// torvane-publish stats: players by launcher version and revision, from an access log.
#include <string>
#include <vector>

namespace publish {

// args follow the command's name; the exit code: 0 counted, 1 the log cannot be read, 2 bad
// usage.
int StatsCommand(const std::vector<std::string>& args);

}  // namespace publish
