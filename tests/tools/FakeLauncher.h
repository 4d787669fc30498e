#pragma once
// Stand-ins for a built launcher program: a PE header and configuration blocks laid out as the
// launcher's (launcher/ConfigBlock.h), with code bytes around them.
#include <string>
#include <vector>

#include "launcher/ConfigBlock.h"

namespace tools_testing {

// A version 1 block for host, scheme "http", no key, shortcut "Lineage II".
launcher_config::TConfigBlock ConfigBlock(const char* host);
std::string FakeLauncher(const std::vector<launcher_config::TConfigBlock>& blocks);

}  // namespace tools_testing
