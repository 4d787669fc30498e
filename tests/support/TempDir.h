#pragma once
// A fresh folder for one test, removed with everything in it when the object goes away.
#include <string>

namespace testing_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // With a trailing separator, like GameDir.
    const std::string& Path() const { return path_; }
    // Path() + relative, with '/' or '\\' in relative turned into the local separator.
    std::string operator/(const std::string& relative) const;

    // Writes a file (creating its folders) and reads one back whole.
    void Write(const std::string& relative, const std::string& contents) const;
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

private:
    std::string path_;
};

// Reads and writes whole files at absolute paths.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& contents);
// Damages the byte at offset at of the file at path (flips half its bits).
void FlipFileByte(const std::string& path, size_t at);

}  // namespace testing_support
