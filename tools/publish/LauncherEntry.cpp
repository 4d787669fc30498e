#include "tools/publish/LauncherEntry.h"

#include <filesystem>

#include "tools/publish/ConfigureLauncherCommand.h"
#include "tools/publish/LauncherBlock.h"
#include "tools/publish/ReadWhole.h"
#include "update/SafePath.h"

namespace publish {

std::string TakeLauncher(const std::string& program, PublishOptions& options) {
    const LauncherConfig config = ReadLauncherConfig(ReadWholeFile(program), program);
    if (options.Config.Self.empty()) {
        const std::string name = std::filesystem::path(program).filename().string();
        const std::string problem = SelfNameProblem(name);
        if (!problem.empty())
            throw LauncherConfigError("the launcher's name \"" + name + "\" " + problem);
        options.Config.Self = name;
    }
    options.SelfProgram = program;
    return options.Config.Self + " (from " + program + "): " + DescribeLauncher(config);
}

}  // namespace publish
