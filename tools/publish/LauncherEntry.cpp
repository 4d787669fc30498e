/*
 * Accepts a launcher program for publishing: reads its configuration block, takes its file name as
 * the launcher's own name when none is set, and, when lists are signed, refuses a launcher whose
 * public key differs from the signer's or whose host is a placeholder.
 */
#include "tools/publish/LauncherEntry.h"

#include <filesystem>

#include "data/Minisign.h"
#include "tools/publish/ConfigureLauncherCommand.h"
#include "tools/publish/ListSigner.h"
#include "tools/publish/LauncherBlock.h"
#include "platform/ReadWholeFile.h"
#include "data/SafePath.h"

namespace publish {

std::string TakeLauncher(const std::string& program, PublishOptions& options) {
    const LauncherConfig config = ReadLauncherConfig(platform::ReadWholeFile(program), program);
    // options.Config.Self is set here, before the signer checks below, so it stays set even when
    // one of them throws.
    if (options.Config.Self.empty()) {
        const std::string name = std::filesystem::path(program).filename().string();
        const std::string problem = SelfNameProblem(name);
        if (!problem.empty())
            throw LauncherConfigError("the launcher's name \"" + name + "\" " + problem);
        options.Config.Self = name;
    }
    // Every player replaces their launcher with this one: signing it out with a launcher that
    // updates from nowhere or refuses the list would leave them no way back from the server.
    if (options.Signer) {
        const std::string signingKey = minisign::FormatPublicKey(options.Signer->PublicKey());
        const std::string fix = "; run torvane-publish configure-launcher --host HOST --public-key PUBLIC_KEY_FILE on it first";
        if (config.PublicKey.empty())
            throw LauncherConfigError(program + " takes unsigned lists, but --sign signs with " + signingKey +
                                      ": configure it with the signing key's public key" + fix);
        // The keys are compared as text, exactly as FormatPublicKey writes the signer's.
        if (signingKey != config.PublicKey)
            throw LauncherConfigError(program + " takes only lists signed with the key " + config.PublicKey +
                                      ", but --sign signs with " + signingKey +
                                      ": players who got it would refuse every list; configure it with the signing key's "
                                      "public key" + fix);
        if (IsPlaceholderHost(config.Host))
            throw LauncherConfigError(program + " updates from the placeholder host " + config.Host +
                                      ": players who got it would update from nowhere" + fix);
    }
    // The program's path is recorded only after every check has passed; the returned line names
    // the launcher and describes its configuration.
    options.SelfProgram = program;
    return options.Config.Self + " (from " + program + "): " + DescribeLauncher(config);
}

}  // namespace publish
