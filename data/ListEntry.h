#pragma once
// One file entry of the update list: path, digest and size, separated by "|".
#include <cstdint>
#include <string>
#include <vector>

class TListFile;

struct ListEntry {
    std::string Path;    // relative to the game folder, "\" between folders
    std::string Digest;  // 32 lowercase hexadecimal digits
    std::string Size;    // compressed size in bytes, decimal, as written
};

// The fields of a list line; std::runtime_error naming the line when it has fewer than three.
ListEntry ParseListEntry(const std::string& line);

// The size field in bytes, the one rule every reader of a list follows: a decimal number, a
// negative one taken as 0; platform::ConversionError naming the field when it is not a number.
int64_t ListedSize(const std::string& sizeField);

// A list line read once, as a launcher takes it: its fields, the listed size as a number and
// whether its path may be written below the game folder.
struct ListedFile {
    std::string Line;         // as listed
    std::string Path;         // relative to the game folder, "\" between folders
    std::string Digest;       // as written: upper-case hex never matches a file
    int64_t Size = 0;         // ListedSize of the size field; 0 when it is not a number
    std::string SizeProblem;  // why the size field is not a number; "" when it is one
    bool Safe = false;        // IsSafeListPath(Path)
};

// std::runtime_error naming the line when it has fewer than three fields; a size field that is
// not a number is only noted, for the step that needs the size to refuse.
ListedFile ReadListedFile(const std::string& line);

// Every entry of the list's file sections, critical first, that can be read; a line that
// cannot is the check's to refuse.
std::vector<ListedFile> ListedFiles(const TListFile& list);
