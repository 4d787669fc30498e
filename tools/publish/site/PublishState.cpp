/*
 * Loads and saves the publish state as text: a header line, then one "Kind|field|…" line per
 * record. LoadPublishState accepts either header, but under the first form only Rev, List, File
 * and Line records are accepted, File lines carry four fields and their archive digest stays
 * empty. Any line that does not match one kind exactly makes the whole state damaged, reported
 * with its path and line. SavePublishState always writes the second header, and it writes Earlier
 * before its EarlierFile and EarlierLine lines, the order the loader requires.
 */
#include "tools/publish/site/PublishState.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "data/Misc.h"
#include "data/SafePath.h"
#include "data/chunks/BundleIndex.h"
#include "tools/publish/site/ArchiveWriter.h"

namespace publish {

namespace {

// The first form had no archive digests and no leaving files; it is still read.
const char* const FirstHeader = "torvane-publish state 1";
const char* const Header = "torvane-publish state 2";

// Exactly 32 lowercase hex digits; an uppercase digest counts as damage.
bool IsDigest(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// At most 18 digits keeps stoll and stoull below their limits.
bool IsNumber(const std::string& text) {
    return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

PublishState LoadPublishState(const std::string& path) {
    PublishState state;
    std::ifstream in(path, std::ios::binary);
    // A missing or unopenable file gives the default state with Rev 0, but an existing empty file
    // fails the header check below instead.
    if (!in)
        return state;
    std::string line;
    auto damaged = [&](int number) {
        return StateError(path + ":" + std::to_string(number) +
                          ": the publish state is damaged; remove it to publish everything afresh");
    };
    if (!std::getline(in, line) || (line != Header && line != FirstHeader))
        throw damaged(1);
    const bool first = line == FirstHeader;
    for (int number = 2; std::getline(in, line); ++number) {
        if (line.empty())
            continue;
        // List lines hold "|" themselves: the rest of the line is the text.
        const auto text = [&](const std::string& kind) {
            // Matching "Line|" with its bar keeps an "EarlierLine|…" line from being taken as a
            // Line. Everything after the first bar is the text, bars included.
            return line.compare(0, kind.size() + 1, kind + "|") == 0 ? std::optional(line.substr(kind.size() + 1))
                                                                     : std::nullopt;
        };
        if (const auto listLine = text("Line")) {
            state.Lines.push_back(*listLine);
            continue;
        }
        if (const auto listLine = text("EarlierLine")) {
            // An EarlierLine before the Earlier record has nothing to join, so it is damage.
            if (!state.Earlier)
                throw damaged(number);
            state.Earlier->Lines.push_back(*listLine);
            continue;
        }
        // Fields in order; paths hold no "|" (the publisher refuses such names).
        std::vector<std::string> fields;
        // Splits on every bar and keeps empty fields: "a||b" gives three fields, and a trailing
        // bar gives an empty last one. fields is never empty, so fields[0] always exists.
        for (size_t start = 0;;) {
            const size_t bar = line.find('|', start);
            fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        // Each kind needs its exact field count and checked fields, and anything else is damage. A
        // Rev above 2147483647 is damage. A repeated File or EarlierFile path keeps the last line,
        // and a second Earlier line is damage. The List digest is taken without a check.
        if (fields[0] == "Rev" && fields.size() == 2 && IsNumber(fields[1]) && std::stoll(fields[1]) <= INT32_MAX)
            state.Rev = static_cast<int32_t>(std::stoll(fields[1]));
        else if (fields[0] == "List" && fields.size() == 2)
            state.ListDigest = fields[1];
        else if (fields[0] == "File" && fields.size() == (first ? 4u : 5u) && IsSafeListPath(fields[1]) &&
                 IsNumber(fields[3]) && (first || IsDigest(fields[4])))
            state.Files[fields[1]] = PublishedFile{fields[2], std::stoull(fields[3]), first ? "" : fields[4]};
        else if (fields[0] == "Leaving" && !first && fields.size() == 2 && IsSafeListPath(fields[1]))
            state.Leaving.insert(fields[1]);
        else if (fields[0] == "Earlier" && !first && fields.size() == 3 && IsNumber(fields[1]) &&
                 std::stoll(fields[1]) <= INT32_MAX && !state.Earlier)
            state.Earlier = EarlierPublish{static_cast<int32_t>(std::stoll(fields[1])), fields[2], {}, {}};
        else if (fields[0] == "EarlierFile" && state.Earlier && fields.size() == 5 && IsSafeListPath(fields[1]) &&
                 IsDigest(fields[2]) && IsNumber(fields[3]) && IsDigest(fields[4]))
            state.Earlier->Files[fields[1]] = PublishedFile{fields[2], std::stoull(fields[3]), fields[4]};
        else if (fields[0] == "Packs" && !first && fields.size() == 2 && (fields[1] == "0" || fields[1] == "1"))
            state.Packs = fields[1] == "1";
        else if (fields[0] == "Bundles" && !first && fields.size() == 2 && chunks::IsSha256Hex(fields[1]))
            state.Bundles = fields[1];
        else if (fields[0] == "IndexBundles" && !first && fields.size() == 2 && chunks::IsSha256Hex(fields[1]))
            state.IndexBundles = fields[1];
        else
            throw damaged(number);
    }
    // bad() tells a read failure apart from the normal end of the file.
    if (in.bad())
        throw StateError(path + ": cannot read the publish state");
    return state;
}

void SavePublishState(const std::string& path, const PublishState& state) {
    std::ostringstream text;
    text << Header << "\n";
    text << "Rev|" << state.Rev << "\n";
    text << "List|" << state.ListDigest << "\n";
    // The maps and the set iterate in sorted path order, so the same state always gives the same
    // text.
    for (const auto& [listPath, file] : state.Files)
        text << "File|" << listPath << "|" << file.Digest << "|" << file.ArchiveSize << "|" << file.ArchiveDigest << "\n";
    for (const std::string& listPath : state.Leaving)
        text << "Leaving|" << listPath << "\n";
    for (const std::string& line : state.Lines)
        text << "Line|" << line << "\n";
    // Earlier comes before its files and lines because the loader refuses them without it.
    if (state.Earlier) {
        text << "Earlier|" << state.Earlier->Rev << "|" << state.Earlier->ListDigest << "\n";
        for (const auto& [listPath, file] : state.Earlier->Files)
            text << "EarlierFile|" << listPath << "|" << file.Digest << "|" << file.ArchiveSize << "|" << file.ArchiveDigest
                 << "\n";
        for (const std::string& line : state.Earlier->Lines)
            text << "EarlierLine|" << line << "\n";
    }
    // Packs is written only when true and the bundle digests only when set; the loader leaves
    // absent ones at their defaults.
    if (state.Packs)
        text << "Packs|1\n";
    if (!state.Bundles.empty())
        text << "Bundles|" << state.Bundles << "\n";
    if (!state.IndexBundles.empty())
        text << "IndexBundles|" << state.IndexBundles << "\n";
    WriteFileAtomically(path, text.str());
}

}  // namespace publish
