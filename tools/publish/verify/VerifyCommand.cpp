/*
 * Implements the verify command: parses its arguments into VerifyOptions, runs VerifySite with a
 * progress line, prints either a JSON object or a text report, and maps the result to an exit
 * code. Errors while parsing, including an unreadable public key or a base that is neither a
 * folder nor a URL, become usage errors and exit 2 before anything is read. The report's Problems
 * alone decide between exit 0 and 1; the counts, signature and expiry only change the wording.
 */
#include "tools/publish/verify/VerifyCommand.h"

#include <cstdio>

#include "data/ListComment.h"
#include "data/Minisign.h"
#include "platform/CoreCount.h"
#include "platform/Files.h"
#include "platform/HttpSession.h"
#include "platform/Terminal.h"
#include "tools/common/CommandLine.h"
#include "tools/common/Format.h"
#include "tools/common/LiveLine.h"
#include "tools/publish/JsonWriter.h"
#include "tools/publish/verify/VerifySite.h"

namespace publish {

namespace {

// The options and JSON fields named here are exactly those parsed below and written by
// VerifyReportJson.
const char* const Help =
    "Usage: torvane-publish verify [--public-key KEY] [--jobs N] [--json] BASE\n"
    "\n"
    "Checks what players would get from BASE, a published folder or the http(s) base URL\n"
    "players' launchers use: the list \"files.lst.bz2\" (one complete bzip2 stream, with Rev\n"
    "and ModHosts), whether \"files.lst.bz2.minisig\" is served, and every listed archive:\n"
    "there, one complete bzip2 stream with nothing after it, unpacking to the listed MD5, as\n"
    "large as the list's size field says, and under a name the launcher takes. Archives are\n"
    "read as they arrive; nothing is kept. Reading one stops at its first fault: no \"BZh\"\n"
    "at its start, more bytes than its size field, or more content than 1000 times that\n"
    "(at least 64 MiB allowed). Against a URL, the list's self launcher must update from\n"
    "that URL (its host or one of its mirrors) and, when it holds a public key, take the\n"
    "list's signature. The report says when a signed list expires (UTC).\n"
    "\n"
    "  --public-key KEY  the list must carry a valid signature by this minisign public key (its\n"
    "                    base64 line or the path of its file), as launchers built with it demand;\n"
    "                    the report names the channel the list is signed for\n"
    "  --jobs N          archives checked at once (default: one per core, at most 8; for a URL,\n"
    "                    6 requests under way, as launchers keep them)\n"
    "  --json            print one JSON object instead, for monitoring: revision, signed_by\n"
    "                    (key id or null), signature_checked, channel, expires (ISO 8601 UTC\n"
    "                    or null), files_checked, failures ([{path, reason}]), ok\n"
    "  --help            this text\n"
    "\n"
    "Exit codes: 0 everything matches, 1 problems found (each is printed), 2 bad usage.\n";

// Draws progress on one rewritten terminal line; nothing is drawn when terminal is false, so JSON
// and redirected output carry none of it.
class Bar : public VerifyProgress {
public:
    explicit Bar(bool terminal) : terminal_(terminal), line_(stdout, platform::TerminalWidth(stdout)) {}
    void Advance(size_t filesDone, size_t files, uint64_t bytesRead) override {
        // Draws only when the live line reports Due, so frequent Advance calls from the checks
        // cost little.
        if (!terminal_ || !line_.Due())
            return;
        // With no files listed the bar shows full instead of dividing by zero.
        line_.Draw("verify " + tools::RenderBar(files ? double(filesDone) / files : 1.0, 30) + " " +
                   std::to_string(filesDone) + "/" + std::to_string(files) + " files, " + tools::FormatBytes(bytesRead));
    }
    void Finish() { line_.Finish(); }

private:
    bool terminal_;
    tools::LiveLine line_;
};

}  // namespace

std::string VerifyReportJson(const VerifyReport& report) {
    std::vector<std::string> failures;
    for (const VerifyProblem& problem : report.Problems)
        failures.push_back(JsonObject().Add("path", problem.Path).Add("reason", problem.Reason).Text());
    // Empty strings become JSON null rather than "": with no key id, signed_by is null.
    const auto text = [](const std::string& value) {
        return value.empty() ? std::optional<std::string>() : std::optional<std::string>(value);
    };
    JsonObject json;
    // A negative Rev means no revision was read, so it is written as null.
    if (report.Rev >= 0)
        json.Add("revision", report.Rev);
    else
        json.AddRaw("revision", "null");
    json.Add("signed_by", text(report.SignedBy))
        .Add("signature_checked", report.SignatureChecked)
        .Add("channel", report.Signed ? text(report.Channel) : std::nullopt)
        .Add("expires", report.Expires ? std::optional<std::string>(minisign::UtcIso8601(*report.Expires)) : std::nullopt)
        .Add("files_checked", static_cast<int64_t>(report.Files))
        .AddRaw("failures", JsonArray(failures))
        .Add("ok", report.Problems.empty());
    return json.Text();
}

int VerifyCommand(const std::vector<std::string>& args) {
    VerifyOptions options;
    bool json = false;
    try {
        const tools::ParsedArgs parsed =
            tools::ParseArgs(args, {{"jobs", true}, {"public-key", true}, {"json", false}, {"help", false}});
        json = parsed.Has("json");
        if (parsed.Has("help")) {
            std::fputs(Help, stdout);
            return 0;
        }
        if (parsed.Positionals.size() != 1)
            throw tools::UsageError("verify expects one BASE: a published folder or an http(s) base URL");
        options.Base = parsed.Positionals[0];
        const bool isUrl = options.Base.rfind("http://", 0) == 0 || options.Base.rfind("https://", 0) == 0;
        // Reading a folder waits for the cores; reading a server waits for the round trips.
        options.Jobs = isUrl ? platform::HttpSession::DefaultConnections : platform::CoreCount();
        // --jobs overrides the default, up to 64; a value of 0 is refused just below.
        if (parsed.Has("jobs"))
            options.Jobs = static_cast<unsigned>(tools::ParseCount(parsed.Value("jobs"), "jobs", 64));
        if (options.Jobs == 0)
            throw tools::UsageError("--jobs needs at least 1");
        if (parsed.Has("public-key")) {
            try {
                // The key may be a base64 line or a file path; it is read and then written back
                // out by FormatPublicKey, and any failure becomes a usage error.
                options.PublicKey = minisign::FormatPublicKey(minisign::ReadPublicKey(parsed.Value("public-key")));
            } catch (const std::exception& error) {
                throw tools::UsageError("--public-key: " + std::string(error.what()));
            }
        }
        const bool url = options.Base.rfind("http://", 0) == 0 || options.Base.rfind("https://", 0) == 0;
        // A folder base must exist now; a URL is only tried once reading starts.
        if (!url && !platform::DirectoryExists(options.Base))
            throw tools::UsageError("BASE " + options.Base + " is neither a folder nor an http(s) URL");
    } catch (const tools::UsageError& usage) {
        std::fprintf(stderr, "torvane-publish: %s\nTry 'torvane-publish verify --help'.\n", usage.what());
        return 2;
    }

    // No live line on the JSON's stream.
    Bar bar(!json && platform::IsTerminal(stdout));
    // VerifySite reports through bar as it goes; Finish ends the live line before the report is
    // printed.
    const VerifyReport report = VerifySite(options, bar);
    bar.Finish();
    if (json) {
        std::printf("%s\n", VerifyReportJson(report).c_str());
        // The JSON mode follows the same exit rule as the text report: any problem gives 1.
        return report.Problems.empty() ? 0 : 1;
    }
    // expiry starts with "; " so it can follow the summary sentence; it is empty when the list is
    // unsigned.
    const std::string expiry = report.SignedBy.empty() ? ""
                               : report.Expires       ? "; the list expires " + minisign::UtcText(*report.Expires)
                                                      : "; the list never expires";
    // Three cases: verified against --public-key, a signature file served but not checked, or no
    // signature at all.
    const std::string signature = report.SignatureChecked ? "its signature verifies with the key, for channel " + report.Channel
                                  : report.Signed          ? "files.lst.bz2.minisig is served (not checked: no --public-key)"
                                                           : "the list is not signed";
    if (!report.CodeSigning.empty())
        std::printf("verify: %s\n", report.CodeSigning.c_str());
    if (report.Problems.empty()) {
        // Each count line appears only when that kind of content was checked.
        if (report.Packs)
            std::printf("verify: packs: all %zu decode to their chunks and the listed digests\n", report.Packs);
        if (report.Bundles)
            std::printf("verify: bundles: all %zu are there with their digests, every member its file's pack\n",
                        report.Bundles);
        if (report.IndexBundles)
            std::printf("verify: index bundles: all %zu are there with their digests, every member its file's pack "
                        "index\n",
                        report.IndexBundles);
        if (report.SelfChecked)
            std::printf("verify: the self launcher updates from %s and takes its list\n", options.Base.c_str());
        std::printf("verify: %s: all %zu listed files match (Rev %lld, %s of archives read); %s%s\n", options.Base.c_str(),
                    report.Files, static_cast<long long>(report.Rev), tools::FormatBytes(report.ArchiveBytes).c_str(),
                    signature.c_str(), expiry.c_str());
        return 0;
    }
    for (const VerifyProblem& problem : report.Problems)
        std::printf("verify: problem: %s\n", problem.Text.c_str());
    if (!expiry.empty())
        std::printf("verify: %s\n", expiry.substr(2).c_str());
    std::printf("verify: %s: %zu problem(s) in %zu listed files; players' runs may end \"Update Failed\"\n",
                options.Base.c_str(), report.Problems.size(), report.Files);
    return 1;
}

}  // namespace publish
