// torvane-sample-client: writes a made-up game client (for the demo and the benchmarks).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/common/CommandLine.h"
#include "tools/common/Format.h"
#include "tools/sample/SampleClient.h"

namespace {

const char* const Help =
    "Usage: torvane-sample-client [--files N] [--size BYTES] [--seed S] FOLDER\n"
    "\n"
    "Writes a made-up game client into FOLDER (which must be new or empty): N files\n"
    "(default 300) in nested folders, text and binary of mixed compressibility, BYTES in all\n"
    "(default 8M; a suffix K, M or G counts in KiB, MiB, GiB), with \"system/l2.exe\" as the\n"
    "game program. The same seed gives the same client. --version prints the program's name\n"
    "and version.\n"
    "Exit codes: 0 written, 1 failed, 2 bad usage.\n";

// The suffix picks the unit and is dropped; the count's cap is 2^42 divided by the unit, so a
// count within it gives at most 2^42 bytes. For "8M" the unit is 2^20, the cap 2^22 and the result
// 8 * 2^20 = 8388608.
uint64_t ParseSize(std::string text) {
    uint64_t unit = 1;
    if (!text.empty()) {
        const char last = text.back();
        if (last == 'K' || last == 'k') unit = 1ull << 10;
        if (last == 'M' || last == 'm') unit = 1ull << 20;
        if (last == 'G' || last == 'g') unit = 1ull << 30;
        // Only a recognised suffix is removed: "12X" keeps its X and goes to ParseCount as it is.
        if (unit != 1)
            text.pop_back();
    }
    return static_cast<uint64_t>(tools::ParseCount(text, "size", (1ll << 42) / static_cast<int64_t>(unit))) * unit;
}

}  // namespace

int main(int argc, char** argv) {
    sample::SampleOptions options;
    std::string folder;
    const std::vector<std::string> given(argv + 1, argv + argc);
    // --version is answered before any parsing, so it wins over every other argument, bad ones
    // included.
    if (tools::AnswerVersion(given, "torvane-sample-client"))
        return 0;
    // Usage errors leave with exit code 2 from this block; failures while writing are caught by
    // the second block and give 1.
    try {
        const tools::ParsedArgs args = tools::ParseArgs(given,
                                                        {{"files", true}, {"size", true}, {"seed", true}, {"help", false}});
        if (args.Has("help")) {
            std::fputs(Help, stdout);
            return 0;
        }
        if (args.Positionals.size() != 1)
            throw tools::UsageError("expected one FOLDER");
        folder = args.Positionals[0];
        if (args.Has("files"))
            options.Files = static_cast<size_t>(tools::ParseCount(args.Value("files"), "files", 1000000));
        // Checked apart from ParseCount's range, so that "--files 0" gets a message of its own.
        if (options.Files == 0)
            throw tools::UsageError("--files needs at least 1");
        if (args.Has("size"))
            options.Bytes = ParseSize(args.Value("size"));
        if (args.Has("seed"))
            options.Seed = static_cast<uint64_t>(tools::ParseCount(args.Value("seed"), "seed", INT64_MAX));
        // The error_code forms keep a folder that cannot be examined from throwing
        // filesystem_error out of this block, which catches only usage errors.
        std::error_code error;
        if (std::filesystem::exists(folder, error) && !std::filesystem::is_empty(folder, error))
            throw tools::UsageError("the folder " + folder + " is not empty");
    } catch (const tools::UsageError& usage) {
        std::fprintf(stderr, "torvane-sample-client: %s\nTry 'torvane-sample-client --help'.\n", usage.what());
        return 2;
    }
    try {
        const std::vector<std::string> names = sample::MakeSampleClient(folder, options);
        // The size shown is the requested total, options.Bytes, not one measured on disk; of the
        // names only their count is used.
        std::printf("torvane-sample-client: %zu files, %s, in %s\n", names.size(),
                    tools::FormatBytes(options.Bytes).c_str(), folder.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "torvane-sample-client: %s\n", error.what());
        return 1;
    }
}
