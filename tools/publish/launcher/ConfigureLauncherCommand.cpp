/*
 * Implements configure-launcher. It reads a built launcher and applies the host, scheme, key,
 * mirror, channel, shortcut and news-script changes through ConfigureLauncher. The result is
 * written to OUT.exe, signed with osslsigncode when asked. Arguments are checked first, and bad
 * usage exits 2; failures after that exit 1. Writing goes through a .part file, plus a
 * .signed.part file when signing, and only a finished program replaces OUT.exe. The report
 * describes the configuration read back from the written bytes and, when signing, what
 * osslsigncode verify finds.
 */
#include "tools/publish/launcher/ConfigureLauncherCommand.h"

#include <cstdio>
#include <exception>

#include "data/Minisign.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/NewFile.h"
#include "platform/ReadWholeFile.h"
#include "platform/ScopedRemove.h"
#include "tools/common/CommandLine.h"
#include "tools/publish/external/ExternalProgram.h"
#include "tools/publish/launcher/CodeSign.h"

namespace publish {

namespace {

// Each "what IN.exe holds" default matches the code below: a LauncherChanges field is set only
// when its option is given.
const char* const Help =
    "Usage: torvane-publish configure-launcher --host HOST [--scheme http|https]\n"
    "                                          [--public-key KEY] [--shortcut-name NAME]\n"
    "                                          [--mirror HOST]... [--channel NAME]\n"
    "                                          [--news-scripts | --no-news-scripts]\n"
    "                                          [--code-sign-cert CERT --code-sign-key KEY\n"
    "                                           | --code-sign-pkcs12 FILE]\n"
    "                                          [--code-sign-password-file FILE]\n"
    "                                          IN.exe OUT.exe\n"
    "\n"
    "Writes OUT.exe, a copy of the built launcher IN.exe whose built-in configuration says\n"
    "where it updates from: http(s)://HOST/updater/c4/rus/. No compiler is needed: the\n"
    "launcher's configuration block is rewritten in place, every other byte stays the same.\n"
    "A configured launcher can be configured again.\n"
    "\n"
    "  --host HOST           the update server: a name or address, optionally \":port\"\n"
    "                        (a host, not a URL: --scheme gives http or https)\n"
    "  --scheme SCHEME       http or https (default: what IN.exe holds)\n"
    "  --public-key KEY      the minisign public key the lists are signed with: its base64\n"
    "                        line or the path of its file (default: what IN.exe holds)\n"
    "  --shortcut-name NAME  the desktop shortcut's name (default: what IN.exe holds)\n"
    "  --mirror HOST         a mirror of the update server, serving the same files under the\n"
    "                        same scheme and path; a host like --host (repeatable, up to 8,\n"
    "                        447 bytes in all). Given once or more, it replaces the mirrors\n"
    "                        IN.exe holds; otherwise they are kept\n"
    "  --channel NAME        take only signed lists for this channel (see torvane-publish\n"
    "                        --channel; default: what IN.exe holds, \"live\" as built)\n"
    "  --news-scripts        the news page may run scripts; --no-news-scripts: it may not\n"
    "                        (default: what IN.exe holds)\n"
    "  --code-sign-cert CERT  sign OUT.exe (Authenticode, SHA-256) with this PEM certificate\n"
    "                        (chain); with --code-sign-key KEY, its PEM private key\n"
    "  --code-sign-pkcs12 FILE  sign OUT.exe with the certificate and key of this PKCS#12\n"
    "                        (.pfx) file instead\n"
    "  --code-sign-password-file FILE  the key's password, read from FILE (never give it\n"
    "                        on the command line)\n"
    "  --help                this text\n"
    "\n"
    "Refused: a program that is not a Torvane launcher, values that do not fit, and an OUT.exe\n"
    "that exists but is not a regular file (a folder, a device, a symbolic link). A launcher\n"
    "built before channels (configuration block version 1) is still configured, but takes\n"
    "only \"live\" lists and no news scripts: another --channel or --news-scripts is refused\n"
    "for it; rebuild it.\n"
    "Configuring rewrites the program, which breaks any code signature IN.exe carried: sign\n"
    "OUT.exe with the --code-sign options (osslsigncode does the signing; it must be installed,\n"
    "Debian package osslsigncode), or Windows warns players that it is unsigned.\n"
    "Exit codes: 0 written, 1 refused or failed, 2 bad usage.\n";

// Why the launcher may not be written at out; "" when it may (nothing there, or a file to replace).
std::string OutProblem(const std::string& out) {
    // An empty path or a regular file may be written. A symbolic link is refused rather than
    // followed, and any other kind falls through to the generic refusal.
    switch (platform::KindOfEntry(out)) {
    case platform::EntryKind::Missing:
    case platform::EntryKind::RegularFile:
        return "";
    case platform::EntryKind::SymbolicLink:
        return out + " is a symbolic link; give the path of the file itself";
    case platform::EntryKind::Other:
        break;
    }
    return out + " exists and is not a regular file (a folder or a device?)";
}

// Clears a working name beside OUT.exe, so that nothing planted there is written through.
void ClearWorkingName(const std::string& part) {
    // Without this, a leftover file or a link at the working name could be written over or written
    // through; any other kind of entry is left for the user to remove.
    switch (platform::KindOfEntry(part)) {
    case platform::EntryKind::Missing:
        break;
    case platform::EntryKind::RegularFile:  // left by a run that stopped half-way
    case platform::EntryKind::SymbolicLink:  // removed itself; what it points to stays as it is
        if (!platform::RemoveFile(part))
            throw platform::IoError(platform::DescribeLastError("Cannot remove", part));
        break;
    case platform::EntryKind::Other:
        throw LauncherConfigError(part + " exists and is not a regular file; remove it");
    }
}

// Writes the program to out + ".part", created new, signs it into out + ".signed.part" when
// signing is wanted, then moves the result over out in one step: out is never a program
// half-written or left unsigned by a signing that failed.
void WriteLauncher(const std::string& out, const std::string& program, const CodeSignOptions& signing) {
    const std::string part = out + ".part";
    // The working name is cleared and the file created before its guard is armed, so a failure
    // removes only what this run wrote.
    ClearWorkingName(part);
    platform::WriteNewFile(part, program, false);
    ScopedRemove removePart;
    removePart.Arm(part);
    std::string ready = part;
    ScopedRemove removeSigned;
    if (signing.Wanted()) {
        const std::string signedPart = out + ".signed.part";
        ClearWorkingName(signedPart);
        // The guard is armed before signing, so output left by a failed osslsigncode run is
        // removed too.
        removeSigned.Arm(signedPart);
        // out is passed as the name used in error messages, the one the user gave.
        SignProgram(signing, part, signedPart, out);
        ready = signedPart;
    }
    // ReplaceFile moves ready over out, and the guard of the moved name is then released because
    // that name is gone. When signing, removePart stays armed and deletes the unsigned .part on
    // return.
    platform::ReplaceFile(ready, out);
    (ready == part ? removePart : removeSigned).Release();
}

// What osslsigncode finds in the signed program, for the command's report.
std::string DescribeSigned(const std::string& out) {
    // This runs only after signing succeeded, so osslsigncode was found.
    const ExternalResult result = RunExternal("osslsigncode", {"verify", "-in", out});
    return DescribeVerifyOutput(result.Output, result.ExitCode);
}

}  // namespace

std::string DescribeLauncher(const LauncherConfig& config) {
    std::string mirrors;
    // Mirrors print after the base URL as " (mirrors: a, b)", or not at all when there are none.
    for (const std::string& url : LauncherMirrorUrls(config))
        mirrors += (mirrors.empty() ? " (mirrors: " : ", ") + url;
    if (!mirrors.empty())
        mirrors += ")";
    // An empty PublicKey means unsigned lists are taken; the channel is named in both cases, and
    // block version 1 adds a rebuild note.
    return "updates from " + LauncherBaseUrl(config) + mirrors + ", " +
           (config.PublicKey.empty() ? "takes unsigned lists (it trusts the network; its channel, " + config.Channel +
                                           ", is checked on signed lists only)"
                                     : "takes only lists signed with the key " + config.PublicKey + " for channel " +
                                           config.Channel) +
           ", desktop shortcut \"" + config.ShortcutName + "\", news page scripts " +
           (config.NewsScripts ? "allowed" : "off") +
           (config.BlockVersion < 2 ? " (configuration block version 1: rebuild it for a channel or news scripts)" : "");
}

int ConfigureLauncherCommand(const std::vector<std::string>& args) {
    tools::ParsedArgs parsed;
    CodeSignOptions signing;
    try {
        // mirror is the option read with All below; every other option is read with Value.
        std::vector<tools::OptionSpec> specs = {{"host", true}, {"scheme", true}, {"public-key", true},
                                                {"shortcut-name", true}, {"mirror", true, true}, {"channel", true},
                                                {"news-scripts", false}, {"no-news-scripts", false}, {"help", false}};
        const std::vector<tools::OptionSpec> signingOptions = CodeSignOptionSpecs();
        // The signing options are appended, so one parse covers both sets.
        specs.insert(specs.end(), signingOptions.begin(), signingOptions.end());
        parsed = tools::ParseArgs(args, specs);
        // --help is answered before any other check, so it works even with incomplete arguments.
        if (parsed.Has("help")) {
            std::fputs(Help, stdout);
            return 0;
        }
        if (!parsed.Has("host"))
            throw tools::UsageError("configure-launcher needs --host");
        if (parsed.Positionals.size() != 2)
            throw tools::UsageError("configure-launcher expects IN.exe and OUT.exe");
        if (parsed.Has("news-scripts") && parsed.Has("no-news-scripts"))
            throw tools::UsageError("--news-scripts and --no-news-scripts exclude each other");
        // ReadCodeSignOptions throws UsageError too, so signing mistakes also exit 2, before
        // IN.exe is read.
        signing = ReadCodeSignOptions(parsed);
    } catch (const tools::UsageError& usage) {
        std::fprintf(stderr, "torvane-publish: %s\nTry 'torvane-publish configure-launcher --help'.\n", usage.what());
        return 2;
    }
    // Positionals holds exactly two entries here, as checked above.
    const std::string& in = parsed.Positionals[0];
    const std::string& out = parsed.Positionals[1];
    try {
        LauncherChanges changes;
        changes.Host = parsed.Value("host");
        if (parsed.Has("scheme"))
            changes.Scheme = parsed.Value("scheme");
        if (parsed.Has("public-key")) {
            try {
                // Only a SignatureError becomes a refusal; other errors reach the generic handler
                // below.
                changes.PublicKey = minisign::FormatPublicKey(minisign::ReadPublicKey(parsed.Value("public-key")));
            } catch (const minisign::SignatureError& error) {
                throw LauncherConfigError("the public key is not a minisign public key: " + std::string(error.what()));
            }
        }
        if (parsed.Has("shortcut-name"))
            changes.ShortcutName = parsed.Value("shortcut-name");
        if (parsed.Has("mirror"))
            changes.Mirrors = parsed.All("mirror");
        if (parsed.Has("channel"))
            changes.Channel = parsed.Value("channel");
        // NewsScripts stays unset unless one of the two flags was given, so otherwise IN.exe's
        // value is kept.
        if (parsed.Has("news-scripts") || parsed.Has("no-news-scripts"))
            changes.NewsScripts = parsed.Has("news-scripts");
        const std::string original = platform::ReadWholeFile(in);
        // The program is configured in memory before OUT.exe is looked at, so a program that is
        // not a launcher is refused without touching the output path.
        const std::string configured = ConfigureLauncher(original, in, changes);
        const std::string problem = OutProblem(out);
        if (!problem.empty())
            throw LauncherConfigError(problem);
        const std::string folder = platform::ParentDirectory(out);
        // When out has a parent folder, that folder is created first.
        if (!folder.empty())
            platform::ForceDirectories(folder);
        WriteLauncher(out, configured, signing);
        // The report is read back from the configured bytes, not from IN.exe or from the changes.
        std::printf("%s: %s\n", out.c_str(), DescribeLauncher(ReadLauncherConfig(configured, out)).c_str());
        // Without signing, the warning appears only when the bytes changed and the result still
        // carries a certificate table; an unchanged copy keeps a valid signature.
        if (signing.Wanted())
            std::printf("%s: %s\n", out.c_str(), DescribeSigned(out).c_str());
        else if (configured != original && CarriesCodeSignature(configured))
            std::fprintf(stderr, "torvane-publish: warning: %s was code-signed; configuring broke that signature, "
                         "so Windows takes %s for damaged: sign it with --code-sign-cert/--code-sign-pkcs12\n",
                         in.c_str(), out.c_str());
        return 0;
    } catch (const CodeSignError& error) {
        // Signing errors already name the program and quote osslsigncode, so they print without
        // "refused".
        std::fprintf(stderr, "torvane-publish: %s\n", error.what());
        return 1;
    } catch (const LauncherConfigError& refused) {
        std::fprintf(stderr, "torvane-publish: refused: %s\n", refused.what());
        return 1;
    } catch (const std::exception& error) {
        // Anything else, such as a failure to read or write a file, also exits 1.
        std::fprintf(stderr, "torvane-publish: %s\n", error.what());
        return 1;
    }
}

}  // namespace publish
