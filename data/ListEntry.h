#pragma once
// One file entry of the update list: path, digest and size, separated by "|".
#include <string>

struct ListEntry {
    std::string Path;    // relative to the game folder, "\" between folders
    std::string Digest;  // 32 lowercase hexadecimal digits
    std::string Size;    // compressed size in bytes, decimal
};

// The fields of a list line; std::runtime_error naming the line when it has fewer than three.
ListEntry ParseListEntry(const std::string& line);
