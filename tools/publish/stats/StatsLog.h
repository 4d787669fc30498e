#pragma once
// Who updates from where: players counted by launcher version and installed revision from a
// web server's access log. Every request of the launcher and of torvane-update carries the
// User-Agent "Torvane/<version> (rev <installed revision>)"; the log is nginx's "combined"
// format, whose quoted fields nginx escapes ("\x22" for a quote).
#include <cstdint>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace publish {

// One line of a combined-format log: the client address (its first field) and the User-Agent
// (its last quoted field, unescaped).
struct AccessLine {
    std::string Address;
    std::string UserAgent;
};
// false when line is not in the combined format.
bool ParseAccessLine(const std::string& line, AccessLine& parsed);

// The launcher version and revision a User-Agent names; false for any other User-Agent.
bool ParseTorvaneAgent(const std::string& userAgent, std::string& version, int64_t& revision);

struct AgentCount {
    std::string Version;
    int64_t Revision = 0;
    size_t Players = 0;   // distinct client addresses
    uint64_t Requests = 0;
};

class AccessStats {
public:
    void Add(const std::string& line);
    // Every line of in; a line's "\r" before its "\n" is dropped.
    void AddAll(std::istream& in);

    // By revision, highest first; within one, by version, highest first.
    std::vector<AgentCount> Counts() const;
    // Requests of other User-Agents, and their distinct addresses.
    uint64_t OtherRequests() const { return otherRequests_; }
    size_t OtherPlayers() const { return otherAddresses_.size(); }
    // Lines not in the combined format.
    uint64_t Malformed() const { return malformed_; }

private:
    struct Seen {
        std::set<std::string> Addresses;
        uint64_t Requests = 0;
    };
    std::map<std::pair<int64_t, std::string>, Seen> seen_;
    std::set<std::string> otherAddresses_;
    uint64_t otherRequests_ = 0;
    uint64_t malformed_ = 0;
};

// The table torvane-publish stats prints, and its --json form.
std::string StatsTable(const AccessStats& stats);
std::string StatsJson(const AccessStats& stats);

}  // namespace publish
