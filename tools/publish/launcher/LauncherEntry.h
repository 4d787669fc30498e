#pragma once
// A configured launcher published as the list's "self" entry in the same run as the client.
#include <string>
#include <vector>

#include "tools/publish/launcher/LauncherBlock.h"
#include "tools/publish/site/Publisher.h"

namespace publish {

struct TakenLauncher {
    std::string Description;           // what the launcher is configured for, for people
    std::vector<std::string> Changes;  // against the launcher OUTPUT serves now (LauncherDifferences)
};

// The new launcher differs from the one OUTPUT serves in what decides where players update
// from; Changes says how. Refused unless the change is meant (--accept-launcher-change).
class LauncherChangeRefused : public LauncherConfigError {
public:
    LauncherChangeRefused(const std::string& message, std::vector<std::string> changes)
        : LauncherConfigError(message), Changes(std::move(changes)) {}
    std::vector<std::string> Changes;
};

// Takes program as options' "self" entry: under the name Self of the configuration, or the
// program's own file name when the configuration names none. LauncherConfigError when program
// is not a Torvane launcher, when it updates from the build's placeholder host, or when it
// would refuse the list this publish writes (its key is not the signer's, or it takes signed
// lists and this one is unsigned). LauncherChangeRefused when options.Output serves another
// launcher as its self entry and program is configured otherwise, unless acceptChange.
TakenLauncher TakeLauncher(const std::string& program, PublishOptions& options, bool acceptChange = false);

}  // namespace publish
