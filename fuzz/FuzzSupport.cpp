/*
 * Helpers for the fuzz targets. They make a scratch folder once per process under TMPDIR or /tmp
 * and remove it with its contents at static destruction. They also read, write, list and reset
 * files and folders, and quote bytes for messages. The scratch folder, ReadFile and WriteFile
 * report failure through Fail, which prints and aborts; ResetFolder and ListFolder let
 * std::filesystem errors through.
 */
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fuzz_support {

namespace {

class Scratch {
public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/torvane-fuzz-XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated
        // copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            Fail("cannot make a scratch folder from " + pattern);
        path_ = name.data();
    }
    ~Scratch() {
        std::error_code ignored;
        // Errors are ignored so that removal at exit never throws from a destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

const std::string& ScratchDir() {
    // Made on the first call; its destructor runs at normal process exit.
    static const Scratch scratch;
    return scratch.Path();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the stream, so a failed buffered write still shows in the check below.
    out.close();
    if (!out)
        Fail("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    // symlink_status counts a dangling link as present. On error it gives a status that exists()
    // reports as false.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

void ResetFolder(const std::string& path) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // Sorted so the result does not depend on the order the directory yields.
    std::sort(names.begin(), names.end());
    return names;
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "\n== property broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string Quote(const std::string& bytes) {
    std::string text = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            char escape[5];
            // A byte such as 0x0a becomes \x0a: four characters and the NUL fill escape.
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            text += escape;
        }
    }
    return text + "\"";
}

}  // namespace fuzz_support
