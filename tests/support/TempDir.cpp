/*
 * Gives each test its own folder under the system temporary directory, plus helpers to fill and
 * check it. The constructor finds an unused name and stores it with a trailing separator, so
 * operator/ joins relative paths by plain string concatenation after Native fixes their
 * separators; Write, Read and Exists all go through that join. The destructor makes everything
 * writable and removes the tree, ignoring errors. The free functions read and write whole files in
 * binary and throw std::runtime_error naming the path on failure.
 */
#include "tests/support/TempDir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

namespace {
// Both '/' and '\\' become the platform separator, so "a/b" and "a\b" name the same file; on POSIX
// a backslash turns into '/'.
std::string Native(std::string path) {
    for (char& c : path)
        if (c == '/' || c == '\\')
            c = static_cast<char>(fs::path::preferred_separator);
    return path;
}
}  // namespace

TempDir::TempDir() {
    // The steady-clock stamp separates runs and the process-wide counter separates folders made in
    // one run; create_directory returns false when the name is taken, and the next attempt uses
    // the next counter value.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() /
            ("torvane-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.string() + static_cast<char>(fs::path::preferred_separator);
            return;
        }
    }
    // Reached only after 100 names were taken or could not be created.
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Read-only files would stop remove_all on Windows.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // Errors are swallowed so the destructor never throws; a folder that cannot be removed is left
    // behind.
    fs::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& relative) const { return path_ + Native(relative); }

void TempDir::Write(const std::string& relative, const std::string& contents) const {
    const std::string full = *this / relative;
    // This overload of create_directories throws on failure instead of reporting through an error
    // code.
    fs::create_directories(fs::path(full).parent_path());
    WriteFileBytes(full, contents);
}

std::string TempDir::Read(const std::string& relative) const { return ReadFileBytes(*this / relative); }

bool TempDir::Exists(const std::string& relative) const {
    std::error_code ec;
    return fs::exists(*this / relative, ec);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& contents) {
    // trunc drops any earlier contents; failure to open or to write shows up in the stream state
    // checked below.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void FlipFileByte(const std::string& path, size_t at) {
    std::string bytes = ReadFileBytes(path);
    if (at >= bytes.size())
        throw std::runtime_error("no byte " + std::to_string(at) + " in " + path);
    // XOR with 0x55 flips four of the eight bits, so the byte always changes (0x00 becomes 0x55)
    // and flipping the same offset twice restores the file.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    WriteFileBytes(path, bytes);
}

}  // namespace testing_support
