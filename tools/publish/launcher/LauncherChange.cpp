/*
 * Finds the launcher that an output folder serves and reads its configuration, and lists how two
 * configurations differ. ReadServedLauncher unpacks files.lst.bz2, takes the first entry of its
 * [self] section, unpacks that entry's archive from the same folder and hands the bytes to
 * ReadLauncherConfig. Damage found along the way goes into Problem rather than being thrown.
 * LauncherDifferences gives one readable line for each field that changed.
 */
#include "tools/publish/launcher/LauncherChange.h"

#include <algorithm>
#include <filesystem>

#include "data/ListEntry.h"
#include "data/Misc.h"
#include "platform/Files.h"
#include "platform/ReadWholeFile.h"
#include "tools/publish/verify/StreamCheck.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// Far above any list or launcher; a damaged archive must not fill the memory.
constexpr uint64_t MaxUnpacked = 256u << 20;

// The archive's content; "" and problem set when it is not one complete bzip2 stream.
std::string Unpack(const std::string& archive, std::string& problem) {
    std::string content;
    StreamLimits limits;
    limits.MaxContent = MaxUnpacked;
    // StreamCheck passes each unpacked chunk to the lambda, which appends it to content;
    // MaxContent caps the total at 256 MiB.
    StreamCheck check([&](const char* data, size_t count) { content.append(data, count); }, limits);
    const std::string bytes = platform::ReadWholeFile(archive);
    try {
        // StopReading only ends the feeding early; the reason comes from Finish below.
        check.Write(bytes.data(), bytes.size());
    } catch (const StopReading&) {
        // Finish names the fault.
    }
    const StreamCheck::Result result = check.Finish();
    if (!result.Problem.empty()) {
        problem = archive + " is " + result.Problem;
        return "";
    }
    return content;
}

std::string Shown(const std::string& value) { return value.empty() ? "(none)" : value; }

}  // namespace

std::optional<ServedLauncher> ReadServedLauncher(const std::string& output) {
    const fs::path folder(output);
    const std::string listArchive = (folder / "files.lst.bz2").string();
    // No list means nothing is served, which is not a problem.
    if (!platform::FileExists(listArchive))
        return std::nullopt;
    // A damaged list may hide a self entry: nobody can tell what its players run.
    ServedLauncher served;
    const std::string list = Unpack(listArchive, served.Problem);
    if (!served.Problem.empty())
        return served;
    std::vector<std::string> lines;
    // Each line is trimmed; a final newline adds no empty line, because start then equals the
    // size.
    for (size_t start = 0; start < list.size();) {
        const size_t end = std::min(list.find('\n', start), list.size());
        lines.push_back(Trim(list.substr(start, end - start)));
        start = end + 1;
    }
    auto line = std::find(lines.begin(), lines.end(), "[self]");
    // Blank lines after "[self]" are skipped; a missing or empty section means no launcher is
    // listed.
    while (line != lines.end() && (line->empty() || *line == "[self]"))
        ++line;
    if (line == lines.end() || *line == "[/self]")
        return std::nullopt;
    served.ListPath = ParseListEntry(*line).Path;
    // List paths use backslashes; they become '/' and gain ".bz2" to name the archive within the
    // folder.
    const std::string archive = (folder / (ReplaceAll(served.ListPath, "\\", "/") + ".bz2")).string();
    if (!platform::FileExists(archive)) {
        served.Problem = archive + " is missing";
        return served;
    }
    const std::string program = Unpack(archive, served.Problem);
    if (!served.Problem.empty())
        return served;
    try {
        served.Config = ReadLauncherConfig(program, archive);
    } catch (const LauncherConfigError& error) {
        served.Problem = error.what();
    }
    return served;
}

std::vector<std::string> LauncherDifferences(const LauncherConfig& before, const LauncherConfig& after) {
    std::vector<std::string> changes;
    // Each differing field adds a line such as "host (none) -> a.invalid"; equal fields add
    // nothing. Mirrors are compared as one joined text, so a change of order counts as a
    // difference. NewsScripts and BlockVersion are not compared.
    const auto compare = [&](const char* field, const std::string& was, const std::string& is) {
        if (was != is)
            changes.push_back(std::string(field) + " " + Shown(was) + " -> " + Shown(is));
    };
    const auto joined = [](const std::vector<std::string>& hosts) {
        std::string text;
        for (const std::string& host : hosts)
            text += (text.empty() ? "" : " ") + host;
        return text;
    };
    compare("scheme", before.Scheme, after.Scheme);
    compare("host", before.Host, after.Host);
    compare("mirrors", joined(before.Mirrors), joined(after.Mirrors));
    compare("public key", before.PublicKey, after.PublicKey);
    compare("channel", before.Channel, after.Channel);
    compare("shortcut name", before.ShortcutName, after.ShortcutName);
    return changes;
}

}  // namespace publish
