// torvane-publish: turns a clean copy of the game client into the update server's static folder.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/ListComment.h"
#include "data/ShownText.h"
#include "platform/CoreCount.h"
#include "platform/Terminal.h"
#include "tools/common/CommandLine.h"
#include "tools/publish/ConsoleProgress.h"
#include "tools/publish/launcher/ConfigureLauncherCommand.h"
#include "tools/publish/launcher/LauncherEntry.h"
#include "tools/publish/sign/ChannelOption.h"
#include "tools/publish/sign/ExpiryOption.h"
#include "tools/publish/sign/ExpiryReport.h"
#include "tools/publish/sign/Keygen.h"
#include "tools/publish/sign/ListSigner.h"
#include "tools/publish/sign/SigningPassword.h"
#include "tools/publish/site/PublishConfig.h"
#include "tools/publish/site/Publisher.h"
#include "tools/publish/staging/StagingCommands.h"
#include "tools/publish/stats/StatsCommand.h"
#include "tools/publish/upload/Upload.h"
#include "tools/publish/verify/VerifyCommand.h"

namespace fs = std::filesystem;

namespace {

// Printed on --help. Each subcommand prints its own help, so this text covers the publish options
// and gives only a summary of the subcommands.
const char* const Help =
    "Usage: torvane-publish [--config FILE] [--jobs N] [--launcher FILE]\n"
    "                       [--sign SECRET_KEY_FILE [--expires-after D] [--channel NAME]\n"
    "                        | --unsigned]\n"
    "                       [--no-packs | --pack-level N] [--prune] [--dry-run] SOURCE OUTPUT\n"
    "                       [--accept-launcher-change]\n"
    "       torvane-publish configure-launcher --host HOST [OPTIONS] IN.exe OUT.exe\n"
    "       torvane-publish verify [--public-key KEY] [--jobs N] [--json] BASE\n"
    "       torvane-publish keygen PUBLIC_KEY_FILE SECRET_KEY_FILE\n"
    "       torvane-publish promote [--dry-run] STAGING LIVE\n"
    "       torvane-publish revert [--sign SECRET_KEY_FILE [--channel NAME] | --unsigned] [--dry-run]\n"
    "                              OUTPUT\n"
    "       torvane-publish stats [--json] ACCESS_LOG\n"
    "       torvane-publish upload [--dry-run] SITE REMOTE\n"
    "\n"
    "Publishes the game client in the folder SOURCE as the update server's static folder\n"
    "OUTPUT: \"files.lst.bz2\" (the update list) and, for every file, its bzip2 archive at the\n"
    "file's path + \".bz2\". Upload OUTPUT to any HTTP server, mirror or CDN under the base\n"
    "URL the launcher is built with.\n"
    "\n"
    "  --config FILE  the publish configuration (INI, below); without it: no critical files,\n"
    "                 no \"self\" entry, no host mappings\n"
    "  --jobs N       compressing threads (default: one per core, at most 8)\n"
    "  --launcher FILE  a configured launcher (see configure-launcher), listed as the \"self\"\n"
    "                 entry under the name Self (default: FILE's name): players' launchers\n"
    "                 replace themselves with it. Refused when it updates from the build's\n"
    "                 placeholder host (run configure-launcher first) or would refuse the\n"
    "                 list (it holds a public key: publish with --sign and that key's\n"
    "                 secret key). When OUTPUT serves a launcher already, every difference\n"
    "                 in scheme, host, mirrors, public key, channel or shortcut name is\n"
    "                 printed (\"launcher change: host a -> b\") and refused unless\n"
    "  --accept-launcher-change  says the change is meant: players follow it\n"
    "  --sign FILE    sign the list with this minisign secret key: OUTPUT gets\n"
    "                 \"files.lst.bz2.minisig\", which launchers built with the public key\n"
    "                 check before they use the list. A password-protected key takes its\n"
    "                 password from TORVANE_SIGN_PASSWORD or asks on the terminal.\n"
    "                 The signature names files.lst.bz2 and the list's revision: launchers\n"
    "                 refuse it for another file, and refuse any list older than one they\n"
    "                 took before (so never lower Revision once players have a list).\n"
    "                 With --launcher, the launcher must take lists signed with this key.\n"
    "  --unsigned     publish an unsigned list into an OUTPUT whose list is signed (refused\n"
    "                 without it); the old signature goes with the old list\n"
    "  --dry-run      print what a publish would add, change and remove; write nothing\n"
    "  --expires-after D  with --sign: the signature says the list expires D after now\n"
    "                 (30d, 12h, 15m, 90s; up to 3650d), and launchers refuse it after that.\n"
    "                 Publish again (with the same flag) before then: an unchanged list is\n"
    "                 signed again with a new expiry. A publish without it onto a list\n"
    "                 that had an expiry warns that the new list never expires. After a\n"
    "                 signed publish the expiry is printed in UTC.\n"
    "  --channel NAME with --sign: the signature says the list is for this channel (1 to 32\n"
    "                 letters, digits, '-' or '_'). Launchers and torvane-update take only\n"
    "                 lists of their own channel, \"live\" unless built or told otherwise; a\n"
    "                 list that names none counts as \"live\". Sign a staging folder with\n"
    "                 --channel staging so that live players never take its list.\n"
    "  --no-packs     no packs: only the archives, and the list does not say Packs|1\n"
    "  --pack-level N zstd level of the packs, 1 (fastest) to 19 (smallest; default 14)\n"
    "  --prune        the list says Prune|1: launchers remove the files it no longer names\n"
    "                 that the list they last applied named, when still unchanged (a\n"
    "                 player's edits and files no list named stay); as Prune = 1 in [list]\n"
    "  --help         this text\n"
    "  --version      the program's name and version\n"
    "\n"
    "Beside the archives go packs, for launchers that fetch only the changed parts of a\n"
    "file: OUTPUT/packs/<md5>.zst (the file in content-defined chunks, each a zstd frame;\n"
    "`zstd -dc` gives the file back) and OUTPUT/packs/<md5>.idx (where each chunk lies).\n"
    "Launchers that do not know packs ignore them and take the archives.\n"
    "\n"
    "Only what changed is compressed again: OUTPUT/.torvane-publish-state records what was\n"
    "published. The archives of removed files stay until the next publish, for players\n"
    "whose update began on the list before. Every change raises the list's\n"
    "revision (Rev) by one. Archives are written under temporary names and renamed when\n"
    "complete; \"files.lst.bz2\" is replaced last, in one step, so players updating meanwhile\n"
    "never see a list that names archives not yet there. An index.html (the launcher's news\n"
    "page) is written when OUTPUT has none.\n"
    "\n"
    "promote puts a publish tried in a staging folder onto the served one (archives first,\n"
    "then the signature and the list); revert publishes again what OUTPUT served before its\n"
    "list last changed, under a higher revision; upload copies OUTPUT to an rclone remote\n"
    "(a server, a bucket, a mirror) in the same order. stats counts players by launcher\n"
    "version and revision from the server's access log. Each has its own --help.\n"
    "\n"
    "keygen writes a new key pair (the secret key not password-protected, readable by its\n"
    "owner only); `minisign -G` makes keys that work as well.\n"
    "\n"
    "Names the launcher would refuse stop the publish before anything is written: a colon,\n"
    "a \"..\" folder, a Windows device name (CON, NUL, COM1, ...), \"|\" or \"\\\" in a name,\n"
    "control characters. Names that are not URL-safe (blanks, '#', '%', non-ASCII) only warn.\n"
    "\n"
    "Configuration (INI; keys are case-insensitive, lines starting with ';' or '#' are comments):\n"
    "  [list]\n"
    "  Revision = 12              fix Rev instead of raising it on every change\n"
    "  ModHosts = 1               1: launchers align the hosts file with the Host lines\n"
    "  Host = 10.0.0.5 login.example.com    one mapping per line, address then name\n"
    "  Prune = 1                  as --prune: launchers remove the files the list drops\n"
    "  Self = Torvane.exe         the launcher's own program in SOURCE's top folder (the\n"
    "                             \"self\" entry; it is not listed as a game file)\n"
    "  [files]\n"
    "  Critical = system/l2.exe   files checked on every run; one pattern per line\n"
    "  Exclude = *.log            files left out; one pattern per line\n"
    "Patterns: '*' and '?' within a folder name, '**' across folders; a pattern without '/'\n"
    "matches the file name in any folder; letter case is ignored.\n"
    "\n"
    "Exit codes: 0 published, 1 failed (including a bad configuration or refused names),\n"
    "2 bad usage.\n";

// True when inner lies strictly below outer, compared as paths without touching the disk. /a/b/c
// against /a gives "b/c", which is true; /a against /a/b gives "..", which is false. An empty
// result, a relation that cannot be computed, is false.
bool Inside(const fs::path& inner, const fs::path& outer) {
    const fs::path relative = inner.lexically_relative(outer);
    return !relative.empty() && *relative.begin() != "..";
}

int Run(const std::vector<std::string>& args) {
    // Only the first argument selects a subcommand, and the rest is passed on without it. A SOURCE
    // literally named "stats" or "verify" given first is therefore taken as that subcommand.
    if (!args.empty() && args[0] == "configure-launcher")
        return publish::ConfigureLauncherCommand({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "verify")
        return publish::VerifyCommand({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "keygen")
        return publish::RunKeygen({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "promote")
        return publish::PromoteCommand({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "revert")
        return publish::RevertCommand({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "stats")
        return publish::StatsCommand({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "upload")
        return publish::UploadCommand({args.begin() + 1, args.end()});
    // Declared outside the try so that the second block can still use the parsed flags, the
    // options and the expiry.
    tools::ParsedArgs parsed;
    publish::PublishOptions options;
    std::optional<int64_t> expiresAfter;
    try {
        // Each entry pairs an option with whether it takes a value. --version is not here because
        // main answers it before Run.
        parsed = tools::ParseArgs(args, {{"config", true},
                                         {"jobs", true},
                                         {"launcher", true},
                                         {"accept-launcher-change", false},
                                         {"sign", true},
                                         {"expires-after", true},
                                         {"channel", true},
                                         {"unsigned", false},
                                         {"dry-run", false},
                                         {"no-packs", false},
                                         {"pack-level", true},
                                         {"prune", false},
                                         {"help", false}});
        if (parsed.Has("help")) {
            std::fputs(Help, stdout);
            return 0;
        }
        // Exactly two positionals are accepted, SOURCE and then OUTPUT.
        if (parsed.Positionals.size() != 2)
            throw tools::UsageError("expected the SOURCE and OUTPUT folders");
        // The duration is checked here, before the secret key is read or a password is asked for.
        if (parsed.Has("expires-after")) {
            if (!parsed.Has("sign"))
                throw tools::UsageError("--expires-after needs --sign: only a signed list carries an expiry");
            expiresAfter = publish::ParseExpiresAfter(parsed.Value("expires-after"));
        }
        // This also requires --sign whenever --channel is given.
        publish::CheckChannelOption(parsed);
        if (parsed.Has("unsigned") && parsed.Has("sign"))
            throw tools::UsageError("--unsigned and --sign exclude each other");
        // --accept-launcher-change on its own is a usage error rather than being ignored.
        if (parsed.Has("accept-launcher-change") && !parsed.Has("launcher"))
            throw tools::UsageError("--accept-launcher-change needs --launcher: it accepts the new launcher's change");
        options.Unsigned = parsed.Has("unsigned");
        options.DryRun = parsed.Has("dry-run");
        options.Source = parsed.Positionals[0];
        options.Output = parsed.Positionals[1];
        // Defaults to the core count. An explicit --jobs must lie between 1 and 256, so it fits in
        // unsigned.
        options.Jobs = platform::CoreCount();
        if (parsed.Has("jobs"))
            options.Jobs = static_cast<unsigned>(tools::ParseCount(parsed.Value("jobs"), "jobs", 1, 256));
        options.Packs = !parsed.Has("no-packs");
        // --pack-level accepts 1 to 19 and only while packs are on.
        if (parsed.Has("pack-level")) {
            if (!options.Packs)
                throw tools::UsageError("--pack-level and --no-packs exclude each other");
            options.PackLevel = static_cast<int>(tools::ParseCount(parsed.Value("pack-level"), "pack-level", 1, 19));
        }
        // The error_code overloads do not throw, and a query that fails answers false. A source
        // that cannot be examined is therefore reported as missing.
        std::error_code error;
        if (fs::exists(options.Source, error) && !fs::is_directory(options.Source, error))
            throw tools::UsageError("the source " + options.Source + " is not a folder");
        if (!fs::is_directory(options.Source, error))
            throw tools::UsageError("the source folder " + options.Source + " does not exist");
        const fs::path source = fs::weakly_canonical(options.Source, error);
        const fs::path output = fs::weakly_canonical(options.Output, error);
        // Compares resolved paths, so links and relative spellings do not hide an overlap. A
        // source of /srv/game with an output of /srv/game/out gives Inside(output, source) as
        // "out", and the publish is refused.
        if (source == output || Inside(output, source) || Inside(source, output))
            throw tools::UsageError("the source and output folders must lie apart, neither inside the other");
        // OUTPUT may be missing, since the publish creates it, but it must not be an existing
        // file.
        if (fs::exists(options.Output, error) && !fs::is_directory(options.Output, error))
            throw tools::UsageError("the output " + options.Output + " is not a folder");
    } catch (const tools::UsageError& usage) {
        std::fprintf(stderr, "torvane-publish: %s\nTry 'torvane-publish --help'.\n", usage.what());
        return 2;
    }

    try {
        // options.Signer points into this optional, so it is valid only inside this try block.
        // Publish is called within it.
        std::optional<publish::ListSigner> signer;
        if (parsed.Has("sign")) {
            const std::string keyPath = parsed.Value("sign");
            // The password is passed as a function, so SigningPassword runs only if ReadSecretKey
            // calls it.
            signer.emplace(publish::ReadSecretKey(keyPath, [&] { return publish::SigningPassword(keyPath); }),
                           expiresAfter);
            if (parsed.Has("channel"))
                signer->ForChannel(parsed.Value("channel"));
            options.Signer = &*signer;
        }
        // Reading the configuration replaces options.Config as a whole. The flags below are
        // therefore applied only afterwards, or they would be lost.
        if (parsed.Has("config")) {
            options.ConfigPath = parsed.Value("config");
            options.Config = publish::ReadPublishConfig(options.ConfigPath);
        }
        // --prune can turn Prune on over the configuration but never turns it off.
        if (parsed.Has("prune"))
            options.Config.Prune = true;
        // This comes after the signer and the configuration because TakeLauncher checks the
        // launcher against options.Signer and fills Config.Self only when the configuration leaves
        // it empty.
        if (parsed.Has("launcher")) {
            try {
                const publish::TakenLauncher taken =
                    publish::TakeLauncher(parsed.Value("launcher"), options, parsed.Has("accept-launcher-change"));
                std::printf("launcher: %s\n", taken.Description.c_str());
                for (const std::string& change : taken.Changes)
                    std::printf("launcher change: %s\n", change.c_str());
            } catch (const publish::LauncherChangeRefused& refused) {
                for (const std::string& change : refused.Changes)
                    std::printf("launcher change: %s\n", change.c_str());
                throw;
            }
        }
        // Read before Publish, which replaces the signature, so that ReportExpiry can tell whether
        // an expiry was dropped.
        const std::optional<int64_t> expiredBefore = publish::ServedExpiry(options.Output);
        // Progress is drawn on stdout according to whether it is a terminal and how wide it is.
        publish::ConsoleProgress progress(stdout, stderr, platform::IsTerminal(stdout), platform::TerminalWidth(stdout));
        const publish::PublishSummary summary = publish::Publish(options, progress);
        // A dry run reports the plan and stops, with no summary, signing line or expiry report.
        if (options.DryRun) {
            progress.DryRunReport(summary.Plan);
            return 0;
        }
        progress.Summary(summary, options.Output);
        // Printed only when the list was written or signed again, for example an unchanged list
        // signed with a new expiry.
        if (signer && (summary.ListWritten || summary.ListSigned))
            std::printf("torvane-publish: signed files.lst.bz2 (key %s%s): files.lst.bz2.minisig\n",
                        minisign::KeyIdText(signer->PublicKey().KeyId).c_str(),
                        signer->Channel() ? (", channel " + *signer->Channel()).c_str() : "");
        // Reads the signature OUTPUT now holds. It prints the new expiry or warns that one was
        // dropped.
        publish::ReportExpiry(options.Output, expiredBefore, stdout, stderr);
        return 0;
    } catch (const publish::RefusedNames& refused) {
        // Flushed so that progress already written to stdout comes before the error lines when
        // both streams go to one place.
        std::fflush(stdout);
        for (const std::string& reason : refused.Reasons)
            std::fprintf(stderr, "torvane-publish: refused: %s\n", ShownText(reason).c_str());
        // Every refused name gets its own line and then a count. The exit code is 1, as for any
        // other failure.
        std::fprintf(stderr, "torvane-publish: %zu name(s) the launcher would refuse; rename or exclude them. "
                     "Nothing was published.\n", refused.Reasons.size());
        return 1;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "torvane-publish: %s\n", error.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // --version is answered before any subcommand or option parsing.
    if (tools::AnswerVersion(args, "torvane-publish"))
        return 0;
    return Run(args);
}
