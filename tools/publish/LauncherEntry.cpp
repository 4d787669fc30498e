#include "tools/publish/LauncherEntry.h"

#include <filesystem>

#include "data/Minisign.h"
#include "tools/publish/ConfigureLauncherCommand.h"
#include "tools/publish/ListSigner.h"
#include "tools/publish/LauncherBlock.h"
#include "tools/publish/ReadWhole.h"
#include "data/SafePath.h"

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
    // Players who got this launcher would refuse every list signed with another key.
    if (options.Signer && !config.PublicKey.empty()) {
        const std::string signingKey = minisign::FormatPublicKey(options.Signer->PublicKey());
        if (signingKey != config.PublicKey)
            throw LauncherConfigError(program + " takes only lists signed with the key " + config.PublicKey +
                                      ", but --sign signs with " + signingKey +
                                      ": players who got it would refuse every list; configure it with the signing key's "
                                      "public key");
    }
    options.SelfProgram = program;
    return options.Config.Self + " (from " + program + "): " + DescribeLauncher(config);
}

}  // namespace publish
