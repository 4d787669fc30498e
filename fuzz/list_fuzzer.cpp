// The update list reader against a model of the format held in memory: trimmed lines, the
// first section of a name from "[name]" to "[/name]" or the end, "FAIL" for nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "data/LstFile.h"
#include "data/Misc.h"
#include "fuzz/FuzzSupport.h"

using fuzz_support::Quote;
using fuzz_support::Require;

namespace {

// The file's lines as a text stream reads them: "\n" ends a line, the last one may lack it.
TStringList TrimmedLines(const std::string& text) {
    TStringList lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(Trim(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

// The lines after the opening line of the first section called name, up to its closing line;
// false when no line opens it.
bool SectionLines(const TStringList& lines, const std::string& name, TStringList& section) {
    size_t i = 0;
    while (i < lines.size() && lines[i] != "[" + name + "]")
        ++i;
    if (i == lines.size())
        return false;
    for (++i; i < lines.size() && lines[i] != "[/" + name + "]"; ++i)
        if (!lines[i].empty())
            section.push_back(lines[i]);
    return true;
}

std::string Describe(const TStringList& lines) {
    std::string text = "{";
    for (const std::string& line : lines)
        text += " " + Quote(line);
    return text + " }";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Mostly the real sections, sometimes a name of the input's own.
    static const char* const known[] = {"settings", "hosts", "self", "files_critical", "files_normal"};
    const std::string name = input.ConsumeBool() ? known[input.ConsumeIntegralInRange<size_t>(0, 4)]
                                                 : input.ConsumeRandomLengthString(12);
    const std::string key = input.ConsumeBool() ? (input.ConsumeBool() ? "Rev" : "ModHosts")
                                                : input.ConsumeRandomLengthString(12);
    const std::string text = input.ConsumeRemainingBytesAsString();

    const std::string path = fuzz_support::ScratchDir() + "/files.lst";
    fuzz_support::WriteFile(path, text);
    const TListFile list(path);
    const TStringList lines = TrimmedLines(text);

    TStringList expected;
    SectionLines(lines, name, expected);
    if (expected.empty())
        expected.push_back(ListFail);
    const TStringList section = list.ReadSection(name);
    Require(section == expected, "ReadSection(" + Quote(name) + ") = " + Describe(section) + ", expected " +
                                     Describe(expected));

    std::string value;
    TStringList keyLines;
    if (SectionLines(lines, name, keyLines)) {
        for (const std::string& line : keyLines) {
            const TStringList fields = SplitFields(line, "|");
            if (!fields.empty() && fields.back() == key) {
                value = fields.front();
                break;
            }
        }
    }
    const std::string got = list.ReadValue(name, key);
    Require(got == value, "ReadValue(" + Quote(name) + ", " + Quote(key) + ") = " + Quote(got) + ", expected " +
                              Quote(value));
    // Each call reads the file afresh from its start.
    Require(list.ReadSection(name) == section, "a second ReadSection(" + Quote(name) + ") differs");
    return 0;
}
