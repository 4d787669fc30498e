#pragma once
// A configured launcher published as the list's "self" entry in the same run as the client.
#include <string>

#include "tools/publish/Publisher.h"

namespace publish {

// Takes program as options' "self" entry: under the name Self of the configuration, or the
// program's own file name when the configuration names none. LauncherConfigError when program
// is not a Torvane launcher. Returns what the launcher is configured for, for people.
std::string TakeLauncher(const std::string& program, PublishOptions& options);

}  // namespace publish
