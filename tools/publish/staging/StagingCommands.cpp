/*
 * Runs the promote and revert subcommands of torvane-publish: each parses its arguments, calls
 * Promote or Revert, and prints a summary or, on a dry run, the plan line by line. Each command
 * works in two phases: a first try block catches only tools::UsageError and returns 2 before any
 * folder is read, and a second one turns any std::exception from the real work into a message on
 * stderr and exit code 1. The help text is printed for --help with exit code 0, before the
 * positional count is checked.
 */
#include "tools/publish/staging/StagingCommands.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "data/ListComment.h"
#include "data/Minisign.h"
#include "tools/common/CommandLine.h"
#include "tools/publish/sign/ChannelOption.h"
#include "tools/publish/sign/ExpiryOption.h"
#include "tools/publish/sign/ExpiryReport.h"
#include "tools/publish/sign/ListSigner.h"
#include "tools/publish/sign/SigningPassword.h"
#include "tools/publish/staging/Promote.h"
#include "tools/publish/staging/Revert.h"

namespace publish {

namespace {

// Printed for promote --help, with exit code 0 and nothing else checked.
const char* const PromoteHelp =
    "Usage: torvane-publish promote [--dry-run] STAGING LIVE\n"
    "\n"
    "Puts the publish in the folder STAGING onto the served folder LIVE: every archive first\n"
    "(only those that differ, each under a temporary name and renamed), then the signature and\n"
    "files.lst.bz2 by renames, so players updating meanwhile never see a list naming an archive\n"
    "not yet there. Archives of files that left the list go one promote later. LIVE's index.html\n"
    "is left as it is when there is one. Refused, with nothing written and the fix named:\n"
    "STAGING unsigned while LIVE is signed, signed for another channel, STAGING's revision\n"
    "lower than LIVE's, or equal to it with other files listed (publish STAGING again with a\n"
    "higher Revision). The same revision with the same list and signature does nothing.\n"
    "  --dry-run  print what would be written and removed; change nothing\n"
    "Exit codes: 0 promoted, 1 refused or failed, 2 bad usage.\n";

// Printed for revert --help; the options it lists match the ParseArgs table below, where sign,
// expires-after and channel take a value.
const char* const RevertHelp =
    "Usage: torvane-publish revert [--sign SECRET_KEY_FILE [--expires-after D] [--channel NAME]\n"
    "                               | --unsigned] [--dry-run] OUTPUT\n"
    "\n"
    "Publishes again, in OUTPUT, what OUTPUT served before its list last changed, under a new,\n"
    "higher revision (launchers never take a lower one). The publisher keeps what this needs in\n"
    "OUTPUT/.torvane-publish-earlier. A second revert takes the revert back. The source client\n"
    "is not touched: fix it before the next publish, which would publish it again.\n"
    "With a staging folder: revert STAGING, try it, then promote STAGING LIVE.\n"
    "  --sign, --expires-after, --channel, --unsigned  as for a publish\n"
    "  --dry-run  print what would be put back, written and removed; change nothing\n"
    "Exit codes: 0 reverted, 1 refused or failed, 2 bad usage.\n";

}  // namespace

int PromoteCommand(const std::vector<std::string>& args) {
    tools::ParsedArgs parsed;
    try {
        // The true or false in each pair marks whether the option takes a value; both options here
        // are flags.
        parsed = tools::ParseArgs(args, {{"dry-run", false}, {"help", false}});
        if (parsed.Has("help")) {
            std::fputs(PromoteHelp, stdout);
            return 0;
        }
        if (parsed.Positionals.size() != 2)
            throw tools::UsageError("promote expects the STAGING and LIVE folders");
    } catch (const tools::UsageError& usage) {
        std::fprintf(stderr, "torvane-publish: %s\nTry 'torvane-publish promote --help'.\n", usage.what());
        return 2;
    }
    // parsed is declared outside the first try so that this second phase can still use it.
    try {
        const bool dryRun = parsed.Has("dry-run");
        const PromoteSummary summary = Promote(parsed.Positionals[0], parsed.Positionals[1], dryRun);
        // Checked before dryRun, so a dry run of a promote that would change nothing prints this
        // line too and exits 0 without a plan.
        if (summary.AlreadyLive) {
            std::printf("torvane-publish: %s is revision %d like %s, with the same list and signature: nothing to "
                        "promote\n",
                        parsed.Positionals[0].c_str(), summary.Rev, parsed.Positionals[1].c_str());
            return 0;
        }
        // Plan lines come first, then one summary line; Copied counts files that would be written
        // and Unchanged those already in LIVE.
        if (dryRun) {
            for (const std::string& line : summary.Plan)
                std::printf("%s\n", line.c_str());
            std::printf("torvane-publish: dry run: promoting Rev %d from %s to %s would write %zu files (%zu already "
                        "there) and remove %zu; nothing was changed\n",
                        summary.Rev, parsed.Positionals[0].c_str(), parsed.Positionals[1].c_str(), summary.Copied,
                        summary.Unchanged, summary.Removed);
            return 0;
        }
        std::printf("torvane-publish: promoted Rev %d from %s to %s: %zu files written, %zu already there, %zu "
                    "removed\n",
                    summary.Rev, parsed.Positionals[0].c_str(), parsed.Positionals[1].c_str(), summary.Copied,
                    summary.Unchanged, summary.Removed);
        return 0;
    } catch (const std::exception& error) {
        // stdout is flushed first, so lines already printed appear ahead of the error when both
        // streams go to the same terminal or file.
        std::fflush(stdout);
        std::fprintf(stderr, "torvane-publish: %s\n", error.what());
        return 1;
    }
}

int RevertCommand(const std::vector<std::string>& args) {
    tools::ParsedArgs parsed;
    // Declared outside the try for the same reason as parsed: the signer built in the second phase
    // takes it.
    std::optional<int64_t> expiresAfter;
    try {
        parsed = tools::ParseArgs(args, {{"sign", true}, {"expires-after", true}, {"channel", true},
                                         {"unsigned", false}, {"dry-run", false}, {"help", false}});
        if (parsed.Has("help")) {
            std::fputs(RevertHelp, stdout);
            return 0;
        }
        if (parsed.Positionals.size() != 1)
            throw tools::UsageError("revert expects the OUTPUT folder");
        // Neither flag also passes here; what Revert does with an unsigned list is decided from
        // the signer pointer and unsignedOnPurpose.
        if (parsed.Has("unsigned") && parsed.Has("sign"))
            throw tools::UsageError("--unsigned and --sign exclude each other");
        // --expires-after is refused without --sign, and its value is parsed in the usage phase,
        // so a value that ParseExpiresAfter reports as a UsageError ends in exit 2 before any key
        // is read.
        if (parsed.Has("expires-after")) {
            if (!parsed.Has("sign"))
                throw tools::UsageError("--expires-after needs --sign: only a signed list carries an expiry");
            expiresAfter = ParseExpiresAfter(parsed.Value("expires-after"));
        }
        // Runs inside the usage phase, so a UsageError it throws exits 2.
        CheckChannelOption(parsed);
    } catch (const tools::UsageError& usage) {
        std::fprintf(stderr, "torvane-publish: %s\nTry 'torvane-publish revert --help'.\n", usage.what());
        return 2;
    }
    try {
        // Stays empty without --sign; built only after every usage check, so a key or password is
        // asked for once the arguments are known to be well formed.
        std::optional<ListSigner> signer;
        if (parsed.Has("sign")) {
            const std::string keyPath = parsed.Value("sign");
            // The password lambda captures keyPath by reference and runs only if ReadSecretKey
            // calls it; the signer also takes the expiry, which stays empty when --expires-after
            // was not given.
            signer.emplace(ReadSecretKey(keyPath, [&] { return SigningPassword(keyPath); }), expiresAfter);
            if (parsed.Has("channel"))
                signer->ForChannel(parsed.Value("channel"));
        }
        // Read from OUTPUT before Revert rewrites it, so ReportExpiry at the end receives the
        // expiry from before the revert.
        const std::optional<int64_t> expiryBefore = ServedExpiry(parsed.Positionals[0]);
        const RevertSummary summary =
            Revert(parsed.Positionals[0], signer ? &*signer : nullptr, parsed.Has("unsigned"), parsed.Has("dry-run"));
        // A dry run prints Plan and returns before the signing line and the expiry report.
        if (parsed.Has("dry-run")) {
            for (const std::string& line : summary.Plan)
                std::printf("%s\n", line.c_str());
            std::printf("torvane-publish: dry run: Rev %d would serve again what Rev %d served (taking back Rev %d); "
                        "%zu archive(s) put back; nothing was changed\n",
                        summary.Rev, summary.Restored, summary.RevertedFrom, summary.ArchivesPut);
            return 0;
        }
        std::printf("torvane-publish: Rev %d serves again what Rev %d served (taking back Rev %d); %zu archive(s) put "
                    "back\n",
                    summary.Rev, summary.Restored, summary.RevertedFrom, summary.ArchivesPut);
        // Reached only on a real revert with --sign; the key id shown is that of the signer's
        // public key.
        if (signer)
            std::printf("torvane-publish: signed files.lst.bz2 (key %s): files.lst.bz2.minisig\n",
                        minisign::KeyIdText(signer->PublicKey().KeyId).c_str());
        // Given the expiry read before Revert and the folder as it is now.
        ReportExpiry(parsed.Positionals[0], expiryBefore, stdout, stderr);
        return 0;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "torvane-publish: %s\n", error.what());
        return 1;
    }
}

}  // namespace publish
