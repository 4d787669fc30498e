/*
 * Validates a configured launcher before a publish lists it as the "self" entry. TakeLauncher
 * reads the program's launcher configuration and, when the publish configuration names no Self,
 * takes the file name as that name. It then runs RefuseStrandingLauncher against options.Signer
 * and compares the launcher with the one OUTPUT serves now through ReadServedLauncher and
 * LauncherDifferences. options.SelfProgram is set only after every check has passed. The returned
 * Description and Changes are for the caller to print.
 */
#include "tools/publish/launcher/LauncherEntry.h"

#include <filesystem>

#include "data/Minisign.h"
#include "data/SafePath.h"
#include "platform/ReadWholeFile.h"
#include "tools/publish/launcher/ConfigureLauncherCommand.h"
#include "tools/publish/launcher/LauncherChange.h"
#include "tools/publish/sign/ListSigner.h"

namespace publish {

namespace {

// Every player replaces their launcher with this one, signed or not: a launcher that updates
// from nowhere or refuses the list would leave them no way back from the server.
void RefuseStrandingLauncher(const std::string& program, const LauncherConfig& config, const ListSigner* signer) {
    // Appended to the refusals raised while a signer is present, since the launcher then needs
    // both a real host and the signing key.
    const std::string reconfigure = "; run torvane-publish configure-launcher --host HOST --public-key PUBLIC_KEY_FILE on it first";
    // Four cases. With a signer, a launcher with no key is refused, and so is one with a different
    // key. Without a signer, a launcher that holds a key is refused. No signer and no key passes.
    if (signer) {
        const std::string signingKey = minisign::FormatPublicKey(signer->PublicKey());
        if (config.PublicKey.empty())
            throw LauncherConfigError(program + " takes unsigned lists, but --sign signs with " + signingKey +
                                      ": configure it with the signing key's public key" + reconfigure);
        // The key is compared as text, so config.PublicKey must be in the same form that
        // FormatPublicKey gives for the signer's key.
        if (signingKey != config.PublicKey)
            throw LauncherConfigError(program + " takes only lists signed with the key " + config.PublicKey +
                                      ", but --sign signs with " + signingKey +
                                      ": players who got it would refuse every list; configure it with the signing key's "
                                      "public key" + reconfigure);
    } else if (!config.PublicKey.empty()) {
        throw LauncherConfigError(program + " takes only lists signed with the key " + config.PublicKey +
                                  ", and this publish writes an unsigned list: players who got it would refuse every "
                                  "list; publish with --sign KEY, the secret key of that public key");
    }
    // Checked after the key, so a launcher with both problems reports the key problem first. The
    // suggested command names --public-key only when the publish signs.
    if (IsPlaceholderHost(config.Host))
        throw LauncherConfigError(program + " updates from the placeholder host " + config.Host +
                                  ": players who got it would update from nowhere" +
                                  (signer ? reconfigure : "; run torvane-publish configure-launcher --host HOST on it first"));
}

}  // namespace

TakenLauncher TakeLauncher(const std::string& program, PublishOptions& options, bool acceptChange) {
    // Read first: a file that is not a launcher throws here, before any name is taken or options
    // are touched.
    const LauncherConfig config = ReadLauncherConfig(platform::ReadWholeFile(program), program);
    // A Self from the configuration is kept as it stands. Only the fallback file name goes through
    // SelfNameProblem here.
    if (options.Config.Self.empty()) {
        const std::string name = std::filesystem::path(program).filename().string();
        const std::string problem = SelfNameProblem(name);
        if (!problem.empty())
            throw LauncherConfigError("the launcher's name \"" + name + "\" " + problem);
        options.Config.Self = name;
    }
    // This runs after Self is settled because the Description below uses it. It needs
    // options.Signer to be set already, so the signer must be prepared before this call.
    RefuseStrandingLauncher(program, config, options.Signer);

    // Players who take the new launcher update from wherever it says: a change there moves
    // them all at once, and only on purpose. The first self entry has nothing to compare with.
    TakenLauncher taken;
    taken.Description = options.Config.Self + " (from " + program + "): " + DescribeLauncher(config);
    // No served launcher (a first publish) leaves Changes empty, so nothing is compared or
    // refused.
    if (const std::optional<ServedLauncher> served = ReadServedLauncher(options.Output)) {
        const std::string now = options.Output + (served->ListPath.empty() ? " serves a list that cannot be read"
                                                                            : " serves " + served->ListPath +
                                                                                  " as its launcher now");
        // A served launcher that cannot be read counts as one change. It is therefore refused too
        // unless acceptChange is given.
        if (served->Config)
            taken.Changes = LauncherDifferences(*served->Config, config);
        else
            taken.Changes = {"the launcher served now cannot be compared: " + served->Problem};
        // With acceptChange the changes are not thrown but returned in taken.Changes, for the
        // caller to print.
        if (!taken.Changes.empty() && !acceptChange)
            throw LauncherChangeRefused(now + ", and " + program + " is configured otherwise (the \"launcher change\" "
                                        "lines): every player who takes it follows the change. Publish with "
                                        "--accept-launcher-change if it is meant; nothing was written",
                                        taken.Changes);
    }
    options.SelfProgram = program;
    return taken;
}

}  // namespace publish
