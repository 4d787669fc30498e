// torvane-update: the launcher's update run without a window, for players running the client
// under Wine, for scripts, and for operators checking a mirror.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/HttpSession.h"
#include "data/ListComment.h"
#include "data/Minisign.h"
#include "tools/common/CommandLine.h"
#include "data/ShownText.h"
#include "tools/common/Format.h"
#include "platform/Terminal.h"
#include "tools/update/RunSummary.h"
#include "tools/update/TerminalView.h"
#include "update/run/GetFilesThr.h"
#include "update/view/SerialMailbox.h"

namespace {

// TORVANE_UPDATE_URL and TORVANE_UPDATE_CHANNEL are joined to the text as adjacent string
// literals, so the build must define them as string literals.
const char* const Help =
    "Usage: torvane-update [--url URL] [--dir DIR] [--full] [--backup] [--revision N]\n"
    "                      [--public-key KEY] [--mirror URL]... [--connections N]\n"
    "                      [--channel NAME] [--no-packs] [--verbose]\n"
    "\n"
    "Brings the game client in DIR up to date from the update server, as the launcher does:\n"
    "fetches \"files.lst.bz2\", checks the critical files, and the normal files too when the\n"
    "list's revision is newer than N or --full is given, then downloads and unpacks every\n"
    "missing or changed file. When the list asks for it, the hosts file is aligned too\n"
    "(Windows only; elsewhere there is none to edit).\n"
    "\n"
    "  --url URL       the update server's base URL (default: " TORVANE_UPDATE_URL ")\n"
    "  --mirror URL    another base URL serving the same files (repeatable, up to 8), after\n"
    "                  the mirrors this program was built with (below). The list comes from\n"
    "                  the first that answers; archives are spread over those that answer,\n"
    "                  and one that fails on a host is tried on the next\n"
    "  --connections N archive requests under way at once, over as many connections to each\n"
    "                  host: 1 to 16 (default 6)\n"
    "  --dir DIR       the game folder (default: the current folder)\n"
    "  --full          check every listed file, as the launcher's Full Check does\n"
    "  --backup        keep a copy of every replaced file in DIR/backup\n"
    "  --revision N    the installed revision (default 0); the run prints the list's revision\n"
    "                  when it is newer\n"
    "  --public-key KEY  the minisign public key the list must be signed with: its base64\n"
    "                  line or the path of its key file (default: the key this program was\n"
    "                  built with, below). With a key, \"files.lst.bz2.minisig\"\n"
    "                  is fetched and checked before the list is used, and nothing is done\n"
    "                  when it does not hold; without one the list is taken as the network\n"
    "                  delivers it\n"
    "  --channel NAME  take only signed lists for this channel (default: " TORVANE_UPDATE_CHANNEL ",\n"
    "                  the build's): a list signed with `torvane-publish --channel` for another\n"
    "                  is refused like a bad signature, and the next host is asked. A list\n"
    "                  whose signature names no channel counts as \"live\". Give a folder of\n"
    "                  its own to each channel: its torvane.state keeps the highest revision\n"
    "                  taken there, whatever the channel\n"
    "  --no-packs      fetch every file as its whole .bz2 archive, even from a site with packs\n"
    "  --verbose       a line for each file checked, downloaded and unpacked (by default\n"
    "                  only the run's steps; on a terminal the live line shows the files)\n"
    "  --help          this text\n"
    "  --version       the program's name and version\n"
    "\n"
    "When the list says the site has packs (\"Packs|1\"), each file is fetched from its pack:\n"
    "its index first, then only the chunks the old copy in DIR does not have (the whole pack\n"
    "when there is none), each chunk and the whole file checked before it replaces anything.\n"
    "A file whose pack fails in any way is fetched as its archive instead. The run ends with a\n"
    "line of the bytes downloaded, the bytes reused from local files, and how many files fell\n"
    "back to archives.\n"
    "\n"
    "A request that connects in no 15 s, receives nothing for 30 s, or whose body comes slower\n"
    "than 1 KiB/s over 60 s fails that download; it is tried on the next host, and a host that\n"
    "refused a connection or ran out of time is not asked again in this run. Ctrl-C stops the\n"
    "run at once, a download under way included; a second Ctrl-C ends the program.\n"
    "\n"
    "Each run is recorded in DIR/torvane.log, as the launcher records its own: the time, the\n"
    "base URL, each request that failed and why, the signature check, the files replaced and\n"
    "the final status (the last 5 runs, at most 256 KiB; no password or query of a URL).\n"
    "\n"
    "This tool never replaces itself: the list's \"self\" entry names the Windows launcher,\n"
    "so that step of the launcher's run is left out.\n"
    "\n"
    "Exit codes: 0 the run ended without \"Update Failed\", 1 it failed, 2 bad usage.\n";

// Mirrors a run may be given on the command line, as many as a launcher may carry.
constexpr size_t MaxMirrors = 8;

// Written by the signal handler, read by RunToEnd's loop.
std::atomic<bool> interrupted{false};

// An empty key from the build means lists are not checked unless --public-key gives one.
std::string BuiltInListKey() { return TORVANE_LIST_PUBLIC_KEY; }

// The base URLs of the build's mirrors (TORVANE_UPDATE_MIRRORS).
std::vector<std::string> BuiltInMirrors() {
    std::vector<std::string> urls;
    const std::string text = TORVANE_UPDATE_MIRROR_URLS;
    for (size_t start = 0; start < text.size();) {
        // A missing blank gives npos, clamped to the text's end; start then passes the size and
        // the loop ends.
        const size_t end = std::min(text.find(' ', start), text.size());
        if (end > start)
            urls.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return urls;
}

// The handler only raises the flag; RunToEnd's loop does the stopping. Restoring SIG_DFL lets the
// next Ctrl-C take the default action.
extern "C" void OnInterrupt(int) {
    interrupted = true;
    // A second Ctrl-C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

bool IsHttpUrl(const std::string& url) { return url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0; }

// What the command line asks for, once it held.
struct UpdateOptions {
    // Kept whole, since later steps read --url, --dir, --backup and others from it again.
    tools::ParsedArgs Parsed;
    int32_t Revision = 0;
    unsigned Connections = GFilesThread::DefaultConnections;
    std::vector<std::string> Mirrors;
};

// The options, or the exit code when the run ends here: 0 after --help, 2 for bad usage (said).
std::optional<UpdateOptions> ParseOptions(const std::vector<std::string>& args, int& exitCode) {
    UpdateOptions options;
    // The build's mirrors come first and the command line's are appended, in the order given.
    options.Mirrors = BuiltInMirrors();
    try {
        // Only "mirror" has a third flag set, and only it is read with All below: the one option
        // that may be repeated.
        options.Parsed = tools::ParseArgs(args, {{"url", true}, {"mirror", true, true}, {"dir", true}, {"full", false},
                                                 {"backup", false}, {"revision", true}, {"public-key", true},
                                                 {"connections", true}, {"channel", true}, {"no-packs", false},
                                                 {"verbose", false}, {"help", false}});
        const tools::ParsedArgs& parsed = options.Parsed;
        if (parsed.Has("help")) {
            std::fputs(Help, stdout);
            // After the static text come the build's key and mirrors, which only the binary knows.
            std::printf("\nBuilt-in public key: %s\n",
                        BuiltInListKey().empty() ? "none (lists are not checked)" : BuiltInListKey().c_str());
            const std::vector<std::string> builtIn = BuiltInMirrors();
            std::printf("Built-in mirrors:%s\n", builtIn.empty() ? " none" : "");
            for (const std::string& mirror : builtIn)
                std::printf("  %s\n", mirror.c_str());
            exitCode = 0;
            return std::nullopt;
        }
        if (!parsed.Positionals.empty())
            throw tools::UsageError("unexpected argument \"" + parsed.Positionals[0] + "\"");
        const std::string url = parsed.Value("url", TORVANE_UPDATE_URL);
        if (!IsHttpUrl(url))
            throw tools::UsageError("--url needs an http:// URL, not \"" + url + "\"");
        // Each URL is checked before the count, so a bad URL is reported even when there are too
        // many; the cap counts only the command line's mirrors, not the build's.
        for (const std::string& mirror : parsed.All("mirror")) {
            if (!IsHttpUrl(mirror))
                throw tools::UsageError("--mirror needs an http:// URL, not \"" + mirror + "\"");
            options.Mirrors.push_back(mirror);
        }
        if (parsed.All("mirror").size() > MaxMirrors)
            throw tools::UsageError("--mirror is given more than " + std::to_string(MaxMirrors) + " times");
        // The range runs from 1 to HttpSession's MaxConnections.
        if (parsed.Has("connections"))
            options.Connections = static_cast<unsigned>(
                tools::ParseCount(parsed.Value("connections"), "connections", 1, platform::HttpSession::MaxConnections));
        // An empty --dir is refused here, so SetCurrentDirectory is never given an empty path.
        if (parsed.Has("dir") && parsed.Value("dir").empty())
            throw tools::UsageError("--dir needs a folder");
        if (parsed.Has("revision"))
            options.Revision = static_cast<int32_t>(tools::ParseCount(parsed.Value("revision"), "revision", INT32_MAX));
        // A build with a key always checks: no value turns the check off.
        if (parsed.Has("public-key") && parsed.Value("public-key").empty())
            throw tools::UsageError("--public-key needs a key");
        if (parsed.Has("channel")) {
            // An empty answer from ChannelProblem means the name is accepted.
            const std::string problem = minisign::ChannelProblem(parsed.Value("channel"));
            if (!problem.empty())
                throw tools::UsageError("--channel: " + problem);
        }
    } catch (const tools::UsageError& usage) {
        // Every usage error ends here: the message, the hint, exit code 2.
        std::fprintf(stderr, "torvane-update: %s\nTry 'torvane-update --help'.\n", usage.what());
        exitCode = 2;
        return std::nullopt;
    }
    return options;
}

// The base64 line of the key lists must be signed with ("" for none). The key file is read
// where the tool was started; one that cannot be read is no misuse of the command line: said,
// and false.
bool ReadListKey(const tools::ParsedArgs& parsed, std::string& publicKey) {
    // --public-key overrides the build's key; when both are empty, publicKey stays "" and no
    // signature is checked.
    const std::string key = parsed.Value("public-key", BuiltInListKey());
    if (key.empty())
        return true;
    try {
        // The key, a base64 line or a key file's path, is read and written back as its base64
        // line.
        publicKey = minisign::FormatPublicKey(minisign::ReadPublicKey(key));
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "torvane-update: --public-key: %s\n", ShownText(error.what()).c_str());
        return false;
    }
}

// Into the game folder, certificate stores named relative to where the tool was started kept
// where they are; false, said, when the folder cannot be entered.
bool EnterGameFolder(const tools::ParsedArgs& parsed) {
    try {
        // Made absolute before the folder changes, so that relative certificate paths still name
        // the same files.
        platform::MakeEnvironmentPathAbsolute("SSL_CERT_FILE");
        platform::MakeEnvironmentPathAbsolute("SSL_CERT_DIR");
        if (parsed.Has("dir"))
            platform::SetCurrentDirectory(parsed.Value("dir"));
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "torvane-update: %s\n", ShownText(error.what()).c_str());
        return false;
    }
}

// The worker's parameters as the options give them.
void ConfigureWorker(GFilesThread& worker, const UpdateOptions& options, const std::string& publicKey) {
    const tools::ParsedArgs& parsed = options.Parsed;
    // Read again with the same default; ParseOptions already checked that it is an http URL.
    worker.BaseUrl = parsed.Value("url", TORVANE_UPDATE_URL);
    worker.CreateBackup = parsed.Has("backup") ? 1 : 0;
    worker.Revision = options.Revision;
    worker.ForceFull = parsed.Has("full");
    // Off, so the list's "self" entry, the Windows launcher, is never applied.
    worker.SelfUpdateAllowed = false;
    worker.ListPublicKey = publicKey;
    worker.Channel = parsed.Value("channel", TORVANE_UPDATE_CHANNEL);
    worker.Mirrors = options.Mirrors;
    worker.Connections = options.Connections;
    worker.UsePacks = !parsed.Has("no-packs");
    // The same record of the run as the launcher's, in the game folder.
    worker.KeepRunLog = true;
    worker.RunLogHeading = "torvane-update";
}

// Runs the worker to its end, the main-thread steps and the live line served here; Ctrl-C asks
// it to stop. true when the run was interrupted.
bool RunToEnd(GFilesThread& worker, SerialMailbox& mailbox, TerminalView& view) {
    // OnTerminate runs on the worker's side; the flag under the mutex and the wait's predicate
    // keep a notification sent before the wait, or a spurious wake-up, from being missed.
    std::mutex endMutex;
    std::condition_variable endSignal;
    bool ended = false;
    worker.OnTerminate = [&] {
        std::lock_guard<std::mutex> lock(endMutex);
        ended = true;
        endSignal.notify_all();
    };

    // Installed before Resume, so a Ctrl-C at any moment of the run only raises the flag.
    std::signal(SIGINT, OnInterrupt);
    worker.Resume();
    bool stopping = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(endMutex);
            // Waits at most 100 ms, so the live line is ticked and an interruption noticed about
            // ten times a second.
            if (endSignal.wait_for(lock, std::chrono::milliseconds(100), [&ended] { return ended; }))
                break;
        }
        // The tick goes through mailbox.Synchronize, as the note below does, rather than calling
        // the view directly.
        mailbox.Synchronize([&view] { view.Tick(); });
        // stopping makes Terminate and the note happen once, though interrupted stays set.
        if (interrupted && !stopping) {
            stopping = true;
            worker.Terminate();
            mailbox.Synchronize([&view] { view.Note("Interrupted: stopping"); });
        }
    }
    // The loop ends once OnTerminate has run; WaitFor then waits for the worker to finish before
    // its fields are read.
    worker.WaitFor();
    std::signal(SIGINT, SIG_DFL);
    return stopping;
}

// What the run came to, from the worker and the view.
RunEnd EndOf(GFilesThread& worker, const TerminalView& view, double seconds, bool interrupted, bool keyGiven) {
    RunEnd end;
    // Counts from the view's statuses: files unpacked from a fetched archive and files copied
    // locally.
    end.FilesUpdated = view.FilesFetched();
    end.BytesDownloaded = view.BytesFetched();
    end.Seconds = seconds;
    // Packs count only when the run allowed them and the list offered them; then the bytes
    // downloaded come from the worker's counts instead of the archives' sizes.
    end.UsedPacks = worker.UsePacks && worker.ListHasPacks;
    if (end.UsedPacks)
        end.BytesDownloaded = worker.Counts.Downloaded;
    end.BytesReused = worker.Counts.Reused;
    end.FellBack = worker.Counts.FellBack;
    end.Status = view.Status();
    end.FatalError = worker.FatalError;
    end.Reasons = worker.FailureReasons();
    // keyGiven adds the advice to run without --public-key, and is true only when the key came
    // from the command line.
    end.ListRefused = NotSignedRefusal(worker.ListRefused, end.Reasons, keyGiven);
    end.Interrupted = interrupted;
    return end;
}

// The run's last lines, and its exit code.
int ReportEnd(const RunEnd& end, TerminalView& view, const GFilesThread::Transfers& counts) {
    // On a terminal the view was built with a live line, since both come from IsTerminal(stdout).
    const bool onTerminal = platform::IsTerminal(stdout);
    if (onTerminal) {
        // On a terminal the live line ends as what the run came to; the rest follows on stderr.
        view.Finish("torvane-update: " + SummaryLine(end));
    } else {
        // stdout is no terminal here, so the view has no live line and Finish() returns at once.
        view.Finish();
        std::printf("torvane-update: %zu file(s) fetched (%s) in %s\n", view.FilesFetched(),
                    tools::FormatBytes(view.BytesFetched()).c_str(), tools::FormatDuration(end.Seconds).c_str());
        // Scripts tell the outcome by the last line: the status.
        if (end.FatalError.empty()) {
            // After a fatal error neither line is printed; otherwise the status comes last, and an
            // empty one reads "Everything is up to date".
            std::printf("torvane-update: %s\n",
                        TransfersLine(counts.Downloaded, counts.Reused, counts.FellBack).c_str());
            std::printf("torvane-update: %s\n",
                        end.Status.empty() ? "Everything is up to date" : ShownText(end.Status).c_str());
        }
    }
    // Why, each failure once: what the last line on the terminal told already is not repeated
    // there (stderr sent elsewhere gets it all).
    std::fflush(stdout);
    // told only when stdout and stderr are both terminals; stderr sent elsewhere gets every line.
    for (const std::string& line : ErrorLines(end, onTerminal && platform::IsTerminal(stderr)))
        std::fprintf(stderr, "torvane-update: %s\n", ShownText(line).c_str());
    // Any of these fails the run, whatever the final status says.
    if (!end.FatalError.empty() || !end.ListRefused.empty() || end.Interrupted)
        return 1;
    return end.Status == GFilesThread::UpdateFailed ? 1 : 0;
}

int Run(const std::vector<std::string>& args) {
    int exitCode = 0;
    const std::optional<UpdateOptions> options = ParseOptions(args, exitCode);
    if (!options)
        return exitCode;
    std::string publicKey;
    // The key is read first, while a relative key file's path still names it from the starting
    // folder; the short circuit keeps the folder unchanged when the key fails.
    if (!ReadListKey(options->Parsed, publicKey) || !EnterGameFolder(options->Parsed))
        return 1;

    const auto start = std::chrono::steady_clock::now();
    SerialMailbox mailbox;
    TerminalView view(stdout, platform::IsTerminal(stdout), platform::TerminalWidth(stdout));
    view.PrintEachFile(options->Parsed.Has("verbose"));
    GFilesThread worker(view, mailbox);
    // The worker's counters are read while its thread still updates them, hence the atomic loads.
    view.FollowFetches([&worker] {
        return TerminalView::Fetches{worker.Counts.Received.load(), worker.Counts.Replanned.load()};
    });
    ConfigureWorker(worker, *options, publicKey);
    const bool stopped = RunToEnd(worker, mailbox, view);

    // The time counts from after the options, the key and the folder change, to after the worker
    // ended.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ReportEnd(EndOf(worker, view, seconds, stopped, options->Parsed.Has("public-key")), view, worker.Counts);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // --version is answered before any parsing, so it wins over every other argument.
    if (tools::AnswerVersion(args, "torvane-update"))
        return 0;
    return Run(args);
}
