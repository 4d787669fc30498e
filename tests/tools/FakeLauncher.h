#pragma once
// Stand-ins for a built launcher program: a PE header and configuration blocks laid out as the
// launcher's (launcher/ConfigBlock.h), with code bytes around them.
#include <string>
#include <vector>

#include "launcher/ConfigBlock.h"

namespace tools_testing {

// A block of this version for host, scheme "http", no key, shortcut "Lineage II", channel
// "live", no flags.
launcher_config::TConfigBlock ConfigBlock(const char* host);
// The same as a launcher built before channels holds it: version 1, its 1024 bytes.
std::string ConfigBlockV1(const char* host);
std::string FakeLauncher(const std::vector<launcher_config::TConfigBlock>& blocks);
// Around blocks given as their bytes.
std::string FakeLauncherOf(const std::vector<std::string>& blocks);

}  // namespace tools_testing
