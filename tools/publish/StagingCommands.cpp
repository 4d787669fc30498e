/*
 * Command-line front ends of promote and revert. Each parses in two stages: usage errors (unknown
 * options, a wrong number of folders, conflicting flags) print a hint and return 2 before any
 * work, and --help prints and returns 0. The work then runs in a second try, where any exception
 * prints its message and returns 1. revert can build a signer from a secret key file, asking for
 * its password through a callback, and reports the list's expiry as it was before and is after.
 */
#include "tools/publish/StagingCommands.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "data/ListComment.h"
#include "data/Minisign.h"
#include "tools/common/CommandLine.h"
#include "tools/publish/ChannelOption.h"
#include "tools/publish/ExpiryOption.h"
#include "tools/publish/ExpiryReport.h"
#include "tools/publish/ListSigner.h"
#include "tools/publish/Promote.h"
#include "tools/publish/Revert.h"
#include "tools/publish/SigningPassword.h"

namespace publish {

namespace {

const char* const PromoteHelp =
    "Usage: torvane-publish promote STAGING LIVE\n"
    "\n"
    "Puts the publish in the folder STAGING onto the served folder LIVE: every archive first\n"
    "(only those that differ, each under a temporary name and renamed), then the signature and\n"
    "files.lst.bz2 by renames, so players updating meanwhile never see a list naming an archive\n"
    "not yet there. Archives of files that left the list go one promote later. LIVE's index.html\n"
    "is left as it is when there is one. Refused, with nothing written: STAGING unsigned while\n"
    "LIVE is signed, or STAGING's revision lower than LIVE's.\n"
    "Exit codes: 0 promoted, 1 refused or failed, 2 bad usage.\n";

const char* const RevertHelp =
    "Usage: torvane-publish revert [--sign SECRET_KEY_FILE [--expires-after D] [--channel NAME]\n"
    "                               | --unsigned] OUTPUT\n"
    "\n"
    "Publishes again, in OUTPUT, what OUTPUT served before its list last changed, under a new,\n"
    "higher revision (launchers never take a lower one). The publisher keeps what this needs in\n"
    "OUTPUT/.torvane-publish-earlier. A second revert takes the revert back. The source client\n"
    "is not touched: fix it before the next publish, which would publish it again.\n"
    "With a staging folder: revert STAGING, try it, then promote STAGING LIVE.\n"
    "  --sign, --expires-after, --channel, --unsigned  as for a publish\n"
    "Exit codes: 0 reverted, 1 refused or failed, 2 bad usage.\n";

}  // namespace

int PromoteCommand(const std::vector<std::string>& args) {
    tools::ParsedArgs parsed;
    try {
        // promote takes no options but --help, which carries no value.
        parsed = tools::ParseArgs(args, {{"help", false}});
        if (parsed.Has("help")) {
            std::fputs(PromoteHelp, stdout);
            return 0;
        }
        // Exactly two folders: staging first, then live.
        if (parsed.Positionals.size() != 2)
            throw tools::UsageError("promote expects the STAGING and LIVE folders");
    } catch (const tools::UsageError& usage) {
        std::fprintf(stderr, "torvane-publish: %s\nTry 'torvane-publish promote --help'.\n", usage.what());
        return 2;
    }
    try {
        const PromoteSummary summary = Promote(parsed.Positionals[0], parsed.Positionals[1]);
        std::printf("torvane-publish: promoted Rev %d from %s to %s: %zu files written, %zu already there, %zu "
                    "removed\n",
                    summary.Rev, parsed.Positionals[0].c_str(), parsed.Positionals[1].c_str(), summary.Copied,
                    summary.Unchanged, summary.Removed);
        return 0;
    } catch (const std::exception& error) {
        // stdout is flushed before the error so both appear in order when they share a terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "torvane-publish: %s\n", error.what());
        return 1;
    }
}

int RevertCommand(const std::vector<std::string>& args) {
    tools::ParsedArgs parsed;
    std::optional<int64_t> expiresAfter;
    try {
        // The flag after each name says whether the option takes a value.
        parsed = tools::ParseArgs(args, {{"sign", true}, {"expires-after", true}, {"channel", true},
                                         {"unsigned", false}, {"help", false}});
        if (parsed.Has("help")) {
            std::fputs(RevertHelp, stdout);
            return 0;
        }
        if (parsed.Positionals.size() != 1)
            throw tools::UsageError("revert expects the OUTPUT folder");
        if (parsed.Has("unsigned") && parsed.Has("sign"))
            throw tools::UsageError("--unsigned and --sign exclude each other");
        if (parsed.Has("expires-after")) {
            // Checked before ParseExpiresAfter, so a missing --sign is what gets reported.
            if (!parsed.Has("sign"))
                throw tools::UsageError("--expires-after needs --sign: only a signed list carries an expiry");
            expiresAfter = ParseExpiresAfter(parsed.Value("expires-after"));
        }
        CheckChannelOption(parsed);
    } catch (const tools::UsageError& usage) {
        std::fprintf(stderr, "torvane-publish: %s\nTry 'torvane-publish revert --help'.\n", usage.what());
        return 2;
    }
    try {
        std::optional<ListSigner> signer;
        if (parsed.Has("sign")) {
            const std::string keyPath = parsed.Value("sign");
            // The password is given as a callback rather than read up front; the same key path
            // names it.
            signer.emplace(ReadSecretKey(keyPath, [&] { return SigningPassword(keyPath); }), expiresAfter);
            if (parsed.Has("channel"))
                signer->ForChannel(parsed.Value("channel"));
        }
        // Read before Revert rewrites the list, so ReportExpiry can set the old expiry against the
        // new one.
        const std::optional<int64_t> expiryBefore = ServedExpiry(parsed.Positionals[0]);
        const RevertSummary summary =
            Revert(parsed.Positionals[0], signer ? &*signer : nullptr, parsed.Has("unsigned"));
        std::printf("torvane-publish: Rev %d serves again what Rev %d served (taking back Rev %d); %zu archive(s) put "
                    "back\n",
                    summary.Rev, summary.Restored, summary.RevertedFrom, summary.ArchivesPut);
        if (signer)
            std::printf("torvane-publish: signed files.lst.bz2 (key %s): files.lst.bz2.minisig\n",
                        minisign::KeyIdText(signer->PublicKey().KeyId).c_str());
        ReportExpiry(parsed.Positionals[0], expiryBefore, stdout, stderr);
        return 0;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "torvane-publish: %s\n", error.what());
        return 1;
    }
}

}  // namespace publish
