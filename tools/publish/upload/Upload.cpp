/*
 * Implements torvane-publish upload, which mirrors a published folder to an rclone remote by
 * running rclone several times. UploadCommand checks the arguments and the folder, asks rclone for
 * the remote's features, and CompareFromFeatures turns that JSON into the way changes are
 * detected. UploadSteps then builds the ordered rclone invocations, archives first, signature and
 * list next, deletions last, and UploadCommand runs them one after another through RunRclone,
 * which stops at the first failure, leaving the remote with only the earlier steps done.
 */
#include "tools/publish/upload/Upload.h"

#include <cstdio>
#include <exception>

#include "platform/Files.h"
#include "tools/common/CommandLine.h"
#include "tools/publish/external/ExternalProgram.h"

namespace publish {

namespace {

const char* const Help =
    "Usage: torvane-publish upload [--dry-run] SITE REMOTE\n"
    "\n"
    "Copies the published folder SITE to REMOTE, any rclone remote and path (\"mirror:\",\n"
    "\"bucket:updater/c4/rus\"; set up with `rclone config`), in the order players need: the\n"
    "archives, packs/ and the news page first (rclone copy), then the signature\n"
    "files.lst.bz2.minisig and the list files.lst.bz2 (rclone copyto), and only then it\n"
    "removes what REMOTE holds and SITE does not (rclone sync).\n"
    "A launcher fetching meanwhile never gets a list naming an archive REMOTE does not have.\n"
    "The publisher's own records (.torvane-publish-state, .torvane-publish-earlier/) and\n"
    "files still being written (*.part) stay behind. Run it after every publish, for the\n"
    "server and for every mirror.\n"
    "\n"
    "What changed is told by checksums where REMOTE keeps them, otherwise by size and\n"
    "modification time; a REMOTE that keeps neither (plain WebDAV) gets every file again.\n"
    "rclone must be installed (Debian package rclone); its configuration is its own\n"
    "(RCLONE_CONFIG names another file).\n"
    "\n"
    "  --dry-run  rclone only tells what it would copy and delete; nothing changes\n"
    "  --help     this text\n"
    "\n"
    "Exit codes: 0 uploaded, 1 failed (rclone's message is shown), 2 bad usage.\n";

const char* const Rclone = "rclone";
// Patterns starting with / are anchored at SITE's root, while *.part matches at any depth; the
// same list goes into the first copy and the final sync, so these files are neither sent nor, by
// rclone's rule for excluded files, deleted.
const std::vector<std::string> LeftBehind = {"--exclude", "/.torvane-publish-state", "--exclude",
                                             "/.torvane-publish-earlier/**", "--exclude", "*.part"};

struct UploadFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns both a missing rclone and a non-zero exit into UploadFailed, whose message names the step
// and the remote and ends with the tail of rclone's output; echo is passed on to RunExternal.
ExternalResult RunRclone(const std::vector<std::string>& args, const std::string& what, const std::string& remote,
                         bool echo) {
    ExternalResult result;
    try {
        result = RunExternal(Rclone, args, echo);
    } catch (const ExternalProgramMissing& error) {
        throw UploadFailed(std::string(error.what()) + " (install rclone: Debian package rclone)");
    }
    if (result.ExitCode != 0)
        throw UploadFailed(what + " " + remote + " failed (rclone exit code " + std::to_string(result.ExitCode) +
                           "): " + OutputTail(result.Output));
    return result;
}

}  // namespace

RemoteCompare CompareFromFeatures(const std::string& json) {
    // A string search, not a JSON parser: Checksum only when a '[' follows "Hashes" before the
    // first ']' and a quote lies between them, a non-empty list of hash names; "Hashes": [] falls
    // through to the precision check.
    const size_t hashes = json.find("\"Hashes\"");
    if (hashes != std::string::npos) {
        const size_t open = json.find('[', hashes), close = json.find(']', hashes);
        if (open != std::string::npos && close != std::string::npos && open < close &&
            json.find('"', open) < close)
            return RemoteCompare::Checksum;
    }
    // A remote without modification times reports a precision of 100 years.
    const size_t precision = json.find("\"Precision\"");
    // The threshold is 100 years of 365 days in nanoseconds, 100 × 365 × 86400 × 10^9 =
    // 3153600000000000000; any finer precision means usable modification times.
    if (precision != std::string::npos) {
        const size_t digits = json.find_first_of("0123456789", precision);
        const size_t end = json.find_first_not_of("0123456789", digits);
        // If no digit follows, digits is npos and so is end, which fails the check; at most 19
        // digits keep stoull within uint64_t, whose maximum has 20.
        if (digits != std::string::npos && end != std::string::npos && end - digits <= 19 &&
            std::stoull(json.substr(digits, end - digits)) < 3153600000000000000ull)
            return RemoteCompare::ModTime;
    }
    return RemoteCompare::Everything;
}

std::string RemoteFile(const std::string& remote, const std::string& name) {
    // A remote ending in ':' or '/' takes the name directly: mirror: gives mirror:files.lst.bz2,
    // while bucket:updater/c4/rus gives bucket:updater/c4/rus/files.lst.bz2.
    if (!remote.empty() && (remote.back() == ':' || remote.back() == '/'))
        return remote + name;
    return remote + "/" + name;
}

std::vector<UploadStep> UploadSteps(const UploadOptions& options, RemoteCompare compare) {
    const std::vector<std::string> dryRun = options.DryRun ? std::vector<std::string>{"--dry-run"}
                                                           : std::vector<std::string>{};
    // ModTime leaves this empty, so rclone keeps its default of size and modification time;
    // --ignore-times for Everything makes it send every file.
    std::vector<std::string> changed;
    if (compare == RemoteCompare::Checksum)
        changed = {"--checksum"};
    else if (compare == RemoteCompare::Everything)
        changed = {"--ignore-times"};
    std::vector<UploadStep> steps;

    UploadStep archives{"copying the archives and packs to", {"copy", options.Site, options.Remote}};
    archives.Args.insert(archives.Args.end(), changed.begin(), changed.end());
    archives.Args.insert(archives.Args.end(), LeftBehind.begin(), LeftBehind.end());
    // The list and its signature stay out of the first copy, so the new list cannot reach REMOTE
    // before the archives it names.
    for (const char* list : {"/files.lst.bz2", "/files.lst.bz2.minisig"})
        archives.Args.insert(archives.Args.end(), {"--exclude", list});
    archives.Args.insert(archives.Args.end(), dryRun.begin(), dryRun.end());
    steps.push_back(archives);

    // The list and its signature change with every publish, and their sizes may not: always sent.
    std::vector<std::string> names;
    // The signature step exists only when SITE has a signature and runs before the list; each
    // copyto carries --ignore-times because both files may change while keeping their size.
    if (options.HasSignature)
        names.push_back("files.lst.bz2.minisig");
    names.push_back("files.lst.bz2");
    for (const std::string& name : names) {
        UploadStep step{"copying " + name + " to",
                        {"copyto", options.Site + "/" + name, RemoteFile(options.Remote, name), "--ignore-times"}};
        step.Args.insert(step.Args.end(), dryRun.begin(), dryRun.end());
        steps.push_back(step);
    }

    // Everything is there by now, so size alone finds nothing more to send: only the deletions.
    UploadStep removal{"removing what the site no longer holds from", {"sync", options.Site, options.Remote, "--size-only"}};
    // The same excludes as the first copy, so the sync leaves the publisher's records and .part
    // files on REMOTE alone.
    removal.Args.insert(removal.Args.end(), LeftBehind.begin(), LeftBehind.end());
    removal.Args.insert(removal.Args.end(), dryRun.begin(), dryRun.end());
    steps.push_back(removal);
    return steps;
}

int UploadCommand(const std::vector<std::string>& args) {
    UploadOptions options;
    try {
        const tools::ParsedArgs parsed = tools::ParseArgs(args, {{"dry-run", false}, {"help", false}});
        if (parsed.Has("help")) {
            std::fputs(Help, stdout);
            return 0;
        }
        if (parsed.Positionals.size() != 2)
            throw tools::UsageError("upload expects SITE (a published folder) and REMOTE (an rclone remote)");
        options.Site = parsed.Positionals[0];
        options.Remote = parsed.Positionals[1];
        options.DryRun = parsed.Has("dry-run");
        // Trailing slashes or backslashes are cut so that paths joined with "/" get one separator,
        // site// becoming site; size() > 1 keeps a bare "/".
        while (options.Site.size() > 1 && (options.Site.back() == '/' || options.Site.back() == '\\'))
            options.Site.pop_back();
        if (!platform::DirectoryExists(options.Site))
            throw tools::UsageError("SITE " + options.Site + " is not a folder");
        if (!platform::FileExists(options.Site + "/files.lst.bz2"))
            throw tools::UsageError("SITE " + options.Site + " holds no files.lst.bz2: publish into it first");
        if (options.Remote.empty())
            throw tools::UsageError("REMOTE is empty");
        // Decides whether UploadSteps adds the signature step.
        options.HasSignature = platform::FileExists(options.Site + "/files.lst.bz2.minisig");
    } catch (const tools::UsageError& usage) {
        std::fprintf(stderr, "torvane-publish: %s\nTry 'torvane-publish upload --help'.\n", usage.what());
        return 2;
    }
    try {
        // echo is off here: the features JSON is read, not shown.
        const ExternalResult features =
            RunRclone({"backend", "features", options.Remote}, "reading the features of", options.Remote, false);
        const RemoteCompare compare = CompareFromFeatures(features.Output);
        if (compare == RemoteCompare::Everything)
            std::printf("upload: %s keeps neither checksums nor modification times: every file is sent again\n",
                        options.Remote.c_str());
        for (const UploadStep& step : UploadSteps(options, compare)) {
            // Flushed before rclone runs, so this heading appears ahead of any rclone output.
            std::printf("upload: %s %s%s\n", step.What.c_str(), options.Remote.c_str(), options.DryRun ? " (dry run)" : "");
            std::fflush(stdout);
            // On a dry run echo is on, so rclone's report of what it would copy and delete is
            // shown; the returned result is not used.
            RunRclone(step.Args, step.What, options.Remote, options.DryRun);
        }
        std::printf(options.DryRun ? "upload: %s: dry run, nothing changed\n" : "upload: %s now serves %s\n",
                    options.Remote.c_str(), options.Site.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "torvane-publish: upload to %s: %s\n", options.Remote.c_str(), error.what());
        return 1;
    }
}

}  // namespace publish
