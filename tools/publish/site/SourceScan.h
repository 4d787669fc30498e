#pragma once
// The files of the source client that go into the list.
#include <cstdint>
#include <string>
#include <vector>

namespace publish {

struct SourceFile {
    std::string Relative;  // "/" between folders
    uint64_t Size = 0;
};

struct SourceScan {
    std::vector<SourceFile> Files;       // sorted by Relative
    std::vector<std::string> Refused;    // "name: reason", for names the launcher cannot take
    std::vector<std::string> Warnings;
};

// Walks root (files only; links to folders are not followed). Files matching an exclude
// pattern and the relative paths in skip are left out.
SourceScan ScanSource(const std::string& root, const std::vector<std::string>& excludes,
                      const std::vector<std::string>& skip);

}  // namespace publish
