/*
 * Runs torvane-publish stats: checks the arguments, reads the named access log through
 * AccessStats, and prints StatsTable or, with --json, StatsJson on stdout. Usage errors exit 2
 * before the file is touched; a folder, a log that cannot be opened or a read error exits 1 with
 * the message on stderr.
 */
#include "tools/publish/stats/StatsCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>

#include "data/ShownText.h"
#include "platform/Files.h"
#include "tools/common/CommandLine.h"
#include "tools/publish/stats/StatsLog.h"

namespace publish {

namespace {

const char* const StatsHelp =
    "Usage: torvane-publish stats [--json] ACCESS_LOG\n"
    "\n"
    "Counts the players of the update server by launcher version and installed revision, from\n"
    "its access log in nginx's \"combined\" format. Every request of the launcher and of\n"
    "torvane-update says \"Torvane/<version> (rev <revision>)\" in its\n"
    "User-Agent; players are told apart by their address (the log's first field), so players\n"
    "behind one address count once, and a player who updated during the log counts under each\n"
    "revision it had. Requests of other programs count as \"other\"; lines in another format\n"
    "are skipped and counted. Sorted by revision, the highest first.\n"
    "  --json   the same counts as JSON\n"
    "Exit codes: 0 counted, 1 the log cannot be read, 2 bad usage.\n";

}  // namespace

int StatsCommand(const std::vector<std::string>& args) {
    tools::ParsedArgs parsed;
    try {
        parsed = tools::ParseArgs(args, {{"json", false}, {"help", false}});
        if (parsed.Has("help")) {
            std::fputs(StatsHelp, stdout);
            return 0;
        }
        if (parsed.Positionals.size() != 1)
            throw tools::UsageError("stats expects one ACCESS_LOG");
    } catch (const tools::UsageError& usage) {
        std::fprintf(stderr, "torvane-publish: %s\nTry 'torvane-publish stats --help'.\n", usage.what());
        return 2;
    }
    const std::string& path = parsed.Positionals[0];
    try {
        // A folder opens as a stream on some systems, and reads as nothing.
        if (platform::DirectoryExists(path))
            throw std::runtime_error(path + " is a folder, not an access log");
        // Opened in binary mode, so line ends reach AccessStats unchanged and AddAll itself drops
        // a '\r' before each '\n'.
        std::ifstream log(path, std::ios::binary);
        if (!log)
            throw std::runtime_error("cannot open: " + path + " (" + std::strerror(errno) + ")");
        AccessStats stats;
        stats.AddAll(log);
        // getline stopping at end of file sets eof and fail, which is the normal way out of
        // AddAll's loop; only bad marks a read that failed part way, and then nothing is printed.
        if (log.bad())
            throw std::runtime_error("cannot read: " + path);
        // The output is built whole and printed only after the read check, so a log that fails to
        // read leaves stdout empty.
        std::fputs((parsed.Has("json") ? StatsJson(stats) : StatsTable(stats)).c_str(), stdout);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "torvane-publish: %s\n", ShownText(error.what()).c_str());
        return 1;
    }
}

}  // namespace publish
