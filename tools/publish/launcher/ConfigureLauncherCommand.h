#pragma once
// torvane-publish configure-launcher: a copy of a built launcher with another configuration.
#include <string>
#include <vector>

#include "tools/publish/launcher/LauncherBlock.h"

namespace publish {

// args follow the command's name; the exit code: 0 written, 1 refused or failed, 2 bad usage.
int ConfigureLauncherCommand(const std::vector<std::string>& args);

// One line for people: where the launcher updates from, whether it wants signed lists, its
// shortcut.
std::string DescribeLauncher(const LauncherConfig& config);

}  // namespace publish
