/*
 * Runs the verify subcommand. It parses BASE, --jobs and --public-key into VerifyOptions, then
 * hands them to VerifySite along with a progress bar, and turns the returned VerifyReport into
 * printed lines and an exit code. Usage problems end the run with 2 before anything is read. A
 * report without problems gives one summary line and 0; otherwise each problem is printed and the
 * result is 1.
 */
#include "tools/publish/VerifyCommand.h"

#include <cstdio>

#include "data/Minisign.h"
#include "platform/CoreCount.h"
#include "platform/HttpSession.h"
#include "platform/Files.h"
#include "platform/Terminal.h"
#include "tools/common/CommandLine.h"
#include "tools/common/Format.h"
#include "tools/common/LiveLine.h"
#include "tools/publish/VerifySite.h"

namespace publish {

namespace {

// Printed to standard output by --help, which returns 0; the exit codes it lists are the ones
// VerifyCommand returns below.
const char* const Help =
    "Usage: torvane-publish verify [--public-key KEY] [--jobs N] BASE\n"
    "\n"
    "Checks what players would get from BASE, a published folder or the http(s) base URL\n"
    "players' launchers use: the list \"files.lst.bz2\" (one complete bzip2 stream, with Rev\n"
    "and ModHosts), whether \"files.lst.bz2.minisig\" is served, and every listed archive:\n"
    "there, one complete bzip2 stream with nothing after it, unpacking to the listed MD5, as\n"
    "large as the list's size field says, and under a name the launcher takes. Archives are\n"
    "read as they arrive; nothing is kept. Reading one stops at its first fault: no \"BZh\"\n"
    "at its start, more bytes than its size field, or more content than 1000 times that\n"
    "(at least 64 MiB allowed).\n"
    "\n"
    "  --public-key KEY  the list must carry a valid signature by this minisign public key (its\n"
    "                    base64 line or the path of its file), as launchers built with it demand;\n"
    "                    the report names the channel the list is signed for\n"
    "  --jobs N          archives checked at once (default: one per core, at most 8; for a URL,\n"
    "                    6 requests under way, as launchers keep them)\n"
    "  --help            this text\n"
    "\n"
    "Exit codes: 0 everything matches, 1 problems found (each is printed), 2 bad usage.\n";

// Progress sink for VerifySite: it redraws one status line on stdout as listed files are checked.
class Bar : public VerifyProgress {
public:
    explicit Bar(bool terminal) : terminal_(terminal), line_(stdout, platform::TerminalWidth(stdout)) {}
    void Advance(size_t filesDone, size_t files, uint64_t bytesRead) override {
        // Nothing is drawn when stdout is not a terminal, and calls are skipped until line_.Due()
        // allows the next redraw, so frequent calls stay cheap.
        if (!terminal_ || !line_.Due())
            return;
        // An empty list counts as complete, which avoids a division by zero; 3 of 12 files fills
        // 0.25 of the 30-wide bar.
        line_.Draw("verify " + tools::RenderBar(files ? double(filesDone) / files : 1.0, 30) + " " +
                   std::to_string(filesDone) + "/" + std::to_string(files) + " files, " + tools::FormatBytes(bytesRead));
    }
    // Must run before the report is printed, so that the summary does not land on the live line.
    void Finish() { line_.Finish(); }

private:
    bool terminal_;
    tools::LiveLine line_;
};

}  // namespace

int VerifyCommand(const std::vector<std::string>& args) {
    VerifyOptions options;
    try {
        const tools::ParsedArgs parsed = tools::ParseArgs(args, {{"jobs", true}, {"public-key", true}, {"help", false}});
        if (parsed.Has("help")) {
            std::fputs(Help, stdout);
            return 0;
        }
        if (parsed.Positionals.size() != 1)
            throw tools::UsageError("verify expects one BASE: a published folder or an http(s) base URL");
        options.Base = parsed.Positionals[0];
        // rfind(prefix, 0) == 0 is a prefix test: only the start of Base is compared.
        const bool isUrl = options.Base.rfind("http://", 0) == 0 || options.Base.rfind("https://", 0) == 0;
        // Reading a folder waits for the cores; reading a server waits for the round trips.
        options.Jobs = isUrl ? platform::HttpSession::DefaultConnections : platform::CoreCount();
        if (parsed.Has("jobs"))
            options.Jobs = static_cast<unsigned>(tools::ParseCount(parsed.Value("jobs"), "jobs", 64));
        if (options.Jobs == 0)
            throw tools::UsageError("--jobs needs at least 1");
        if (parsed.Has("public-key")) {
            try {
                // The key may be a base64 line or a file path; it is read and rewritten by
                // FormatPublicKey, and any failure is reported as bad usage with exit 2.
                options.PublicKey = minisign::FormatPublicKey(minisign::ReadPublicKey(parsed.Value("public-key")));
            } catch (const std::exception& error) {
                throw tools::UsageError("--public-key: " + std::string(error.what()));
            }
        }
        const bool url = options.Base.rfind("http://", 0) == 0 || options.Base.rfind("https://", 0) == 0;
        // A BASE that is not an http(s) URL must name an existing folder, so anything else is
        // refused here rather than by VerifySite.
        if (!url && !platform::DirectoryExists(options.Base))
            throw tools::UsageError("BASE " + options.Base + " is neither a folder nor an http(s) URL");
    } catch (const tools::UsageError& usage) {
        std::fprintf(stderr, "torvane-publish: %s\nTry 'torvane-publish verify --help'.\n", usage.what());
        return 2;
    }

    Bar bar(platform::IsTerminal(stdout));
    const VerifyReport report = VerifySite(options, bar);
    bar.Finish();
    // There are three cases, tried in order: the signature was checked with --public-key, a
    // .minisig is served but no key was given, or the list carries no signature.
    const std::string signature = report.SignatureChecked ? "its signature verifies with the key, for channel " + report.Channel
                                  : report.Signed          ? "files.lst.bz2.minisig is served (not checked: no --public-key)"
                                                           : "the list is not signed";
    if (!report.CodeSigning.empty())
        std::printf("verify: %s\n", report.CodeSigning.c_str());
    if (report.Problems.empty()) {
        // The packs line appears only when the report counted packs.
        if (report.Packs)
            std::printf("verify: packs: all %zu decode to their chunks and the listed digests\n", report.Packs);
        std::printf("verify: %s: all %zu listed files match (Rev %lld, %s of archives read); %s\n", options.Base.c_str(),
                    report.Files, static_cast<long long>(report.Rev), tools::FormatBytes(report.ArchiveBytes).c_str(),
                    signature.c_str());
        return 0;
    }
    for (const std::string& problem : report.Problems)
        std::printf("verify: problem: %s\n", problem.c_str());
    // Problems and the file count go in this closing line; the result is 1 whatever the number of
    // problems.
    std::printf("verify: %s: %zu problem(s) in %zu listed files; players' runs may end \"Update Failed\"\n",
                options.Base.c_str(), report.Problems.size(), report.Files);
    return 1;
}

}  // namespace publish
