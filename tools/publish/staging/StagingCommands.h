#pragma once
// torvane-publish promote and revert: a publish tried in a staging folder goes live, and a bad
// publish is taken back.
#include <string>
#include <vector>

namespace publish {

// args follow the command's name; the exit code: 0 done, 1 refused or failed, 2 bad usage.
int PromoteCommand(const std::vector<std::string>& args);
int RevertCommand(const std::vector<std::string>& args);

}  // namespace publish
