/*
 * Turns the lines of the list's file sections into entries. ParseListEntry splits a line into
 * path, digest and size, and ReadListedFile adds the size as a number and the path check.
 * ListedFiles collects every readable line of both file sections, critical first.
 */
#include "data/ListEntry.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "data/LstFile.h"
#include "data/Misc.h"
#include "data/SafePath.h"

ListEntry ParseListEntry(const std::string& line) {
    // SplitFields gives the last field first.
    const TStringList fields = SplitFields(line, "|");
    if (fields.size() < 3)
        throw std::runtime_error("list entry without path, digest and size: " + line);
    return ListEntry{fields[2], fields[1], fields[0]};
}

int64_t ListedSize(const std::string& sizeField) { return std::max<int64_t>(StrToInt64(sizeField), 0); }

ListedFile ReadListedFile(const std::string& line) {
    ListEntry fields = ParseListEntry(line);
    ListedFile file;
    file.Line = line;
    // Safe is computed before Path is moved out of fields; in the other order the check would test
    // a moved-from string.
    file.Safe = IsSafeListPath(fields.Path);
    file.Path = std::move(fields.Path);
    file.Digest = std::move(fields.Digest);
    try {
        file.Size = ListedSize(fields.Size);
    } catch (const std::exception& error) {
        file.SizeProblem = error.what();
    }
    return file;
}

std::vector<ListedFile> ListedFiles(const TListFile& list) {
    std::vector<ListedFile> listed;
    for (const char* section : {"files_critical", "files_normal"}) {
        const TStringList lines = list.ReadSection(section);
        // A missing or empty section comes back as the single line ListFail and yields no entries.
        if (lines.empty() || lines.front() == ListFail)
            continue;
        for (const std::string& line : lines) {
            // A line that throws, such as one with fewer than three fields, is dropped here
            // without notice.
            try {
                listed.push_back(ReadListedFile(line));
            } catch (const std::exception&) {
            }
        }
    }
    return listed;
}
