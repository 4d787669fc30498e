// The hosts file step on a file of the input's own: either the file stays byte for byte, or it
// becomes the original lines, trimmed, some with "#" in front, then one added block of
// address TAB name lines for mappings of the list, in the list's order; every line ends in CR LF.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <exception>
#include <string>

#include "data/Misc.h"
#include "fuzz/FuzzSupport.h"
#include "update/run/GetFilesThr.h"

using fuzz_support::Quote;
using fuzz_support::Require;

namespace {

const std::string BlockStart = "#-------- Added by Torvane --------";
const std::string BlockEnd = "#-----------------";

// CR LF, LF and a lone CR each end a line; the last line may lack an end.
TStringList Lines(const std::string& text) {
    TStringList lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

void CheckRewrite(const std::string& before, const TStringList& mappings, const std::string& after) {
    const TStringList original = Lines(before);
    std::string rebuilt;
    size_t at = 0;
    auto nextLine = [&](std::string& line) {
        const size_t end = after.find("\r\n", at);
        if (end == std::string::npos)
            return false;
        line = after.substr(at, end - at);
        at = end + 2;
        return true;
    };
    std::string line;
    for (const std::string& raw : original) {
        const std::string trimmed = Trim(raw);
        Require(nextLine(line), "the rewritten file ends before original line " + Quote(trimmed));
        Require(line.find_first_of("\r\n") == std::string::npos, "a line of the rewritten file holds a lone CR or LF: " + Quote(line));
        Require(line == trimmed || line == "#" + trimmed,
                "original line " + Quote(trimmed) + " was rewritten as " + Quote(line));
    }
    Require(nextLine(line) && line == BlockStart, "the block does not start after the original lines: " + Quote(line));
    size_t next = 0;  // mappings are added in list order, each at most once
    size_t added = 0;
    while (nextLine(line) && line != BlockEnd) {
        bool found = false;
        for (; next < mappings.size() && !found; ++next) {
            const TStringList fields = SplitFields(mappings[next], "|");
            found = fields.size() >= 2 && line == fields[1] + "\t" + fields[0];
        }
        Require(found, "block line " + Quote(line) + " is no mapping of the list, in order");
        // A control character inside a field would break the file's lines: such mappings are skipped.
        size_t controls = 0;
        for (unsigned char c : line)
            controls += c < 0x20;
        Require(controls == 1, "block line " + Quote(line) + " holds a control character besides its TAB");
        ++added;
    }
    Require(line == BlockEnd, "the block does not end with its closing line");
    Require(added > 0, "the file was rewritten with an empty block");
    Require(at == after.size(), "the file goes on after the block: " + Quote(after.substr(at)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    TStringList mappings;
    for (size_t count = input.ConsumeIntegralInRange<size_t>(0, 4); count > 0; --count) {
        // As the list reader gives them: one line (a lone CR may stay inside), trimmed.
        const std::string line = input.ConsumeRandomLengthString(40);
        mappings.push_back(Trim(line.substr(0, line.find('\n'))));
    }
    const std::string before = input.ConsumeRemainingBytesAsString();

    const std::string folder = fuzz_support::ScratchDir() + "/etc";
    fuzz_support::ResetFolder(folder);
    const std::string hosts = folder + "/hosts";
    fuzz_support::WriteFile(hosts, before);

    fuzz_support::IgnoringView view;
    fuzz_support::InlineMailbox mailbox;
    GFilesThread worker(view, mailbox);
    try {
        worker.PatchHostsFile(mappings, hosts);
    } catch (const std::exception& e) {
        fuzz_support::Fail(std::string("PatchHostsFile failed on a readable file: ") + e.what());
    }
    const std::string after = fuzz_support::ReadFile(hosts);
    if (after != before)
        CheckRewrite(before, mappings, after);
    return 0;
}
