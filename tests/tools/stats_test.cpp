// torvane-publish stats: players by launcher version and revision from an nginx access log.
#include "tools/publish/stats/StatsLog.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Only the spaces around the bracketed timestamp matter to the parser; the test inputs place this
// field between the user field and the quoted request.
const std::string When = " [17/Dec/2026:10:00:00 +0000] ";

// A line as nginx's combined format writes it.
std::string Logged(const std::string& address, const std::string& request, const std::string& agent) {
    // Builds a line with ident and user as "-", status 200, 1234 bytes and a "-" referer, so that
    // each case differs only in address, request and agent.
    return address + " - -" + When + "\"" + request + "\" 200 1234 \"-\" \"" + agent + "\"";
}

// The cases that parse cover an IPv6 address, a \x22 escape in the agent decoded to a quote, an
// unreadable request, and an extra quoted field after the agent. The rejected cases are a missing
// or unclosed agent field, a status that is not numeric, text right after the closing quote, and a
// line without its ident and user fields.
TEST(StatsTest, ReadsTheAddressAndTheUserAgentOfCombinedLines) {
    struct Case {
        std::string line;
        bool parsed;
        std::string address, agent;
    };
    const Case cases[] = {
        {Logged("192.0.2.10", "GET /updater/c4/rus/files.lst.bz2 HTTP/1.1", "Torvane/0.1.0 (rev 12)"), true,
         "192.0.2.10", "Torvane/0.1.0 (rev 12)"},
        {Logged("2001:db8::7", "GET / HTTP/1.1", "Torvane/0.1.0 (rev 3)"), true, "2001:db8::7",
         "Torvane/0.1.0 (rev 3)"},
        // nginx escapes a quote inside a field; the field ends at the real quote only.
        {"198.51.100.4 - alice" + When + "\"GET /a\\x22b HTTP/1.1\" 404 153 \"http://x/\\x22\" \"Mozilla/5.0 \\x22q\\x22\"",
         true, "198.51.100.4", "Mozilla/5.0 \"q\""},
        // A request nginx could not read, and a site's own field after the combined ones.
        {"192.0.2.11 - -" + When + "\"\\x16\\x03\\x01\" 400 157 \"-\" \"-\"", true, "192.0.2.11", "-"},
        {Logged("203.0.113.9", "GET / HTTP/1.1", "Torvane/0.2.0 (rev 9)") + " \"10.0.0.1\"", true, "203.0.113.9",
         "Torvane/0.2.0 (rev 9)"},
        {"198.51.100.5 - -" + When + "\"GET / HTTP/1.1\" 200 10 \"-\"", false, "", ""},
        {"198.51.100.5 - -" + When + "\"GET / HTTP/1.1\" 200 10 \"-\" \"Torvane/0.1.0 (rev 1)", false, "", ""},
        {"198.51.100.5 - -" + When + "\"GET / HTTP/1.1\" OK 10 \"-\" \"-\"", false, "", ""},
        {"198.51.100.5 - -" + When + "\"GET / HTTP/1.1\" 200 10 \"-\" \"-\"x", false, "", ""},
        {"198.51.100.5 [17/Dec/2026:10:00:00 +0000] \"GET / HTTP/1.1\" 200 10 \"-\" \"-\"", false, "", ""},
        {"not a log line", false, "", ""},
    };
    for (const Case& c : cases) {
        publish::AccessLine line;
        EXPECT_EQ(publish::ParseAccessLine(c.line, line), c.parsed) << c.line;
        // Address and UserAgent are compared only after a successful parse, because nothing is
        // asserted about what a failed parse leaves in the line.
        if (c.parsed) {
            EXPECT_EQ(line.Address, c.address) << c.line;
            EXPECT_EQ(line.UserAgent, c.agent) << c.line;
        }
    }
}

// The whole agent has to be exactly "Torvane/<version> (rev <digits>)". Any prefix, suffix,
// lowercase name, empty or spaced version, missing revision, or sign or empty digits rejects it.
// 2147483647 is accepted, but a 19-digit revision is rejected even though it fits in int64_t.
TEST(StatsTest, TellsTheLaunchersUserAgentFromOthers) {
    struct Case {
        const char* agent;
        bool torvane;
        const char* version;
        int64_t revision;
    };
    const Case cases[] = {
        {"Torvane/0.1.0 (rev 12)", true, "0.1.0", 12},
        {"Torvane/1.10.2-beta (rev 0)", true, "1.10.2-beta", 0},
        {"Torvane/0.1.0 (rev 2147483647)", true, "0.1.0", 2147483647},
        {"Torvane/0.1.0 (rev 12) extra", false, "", 0},
        {"Torvane/0.1.0 (rev )", false, "", 0},
        {"Torvane/0.1.0 (rev -1)", false, "", 0},
        {"Torvane/ (rev 1)", false, "", 0},
        {"Torvane/a b (rev 1)", false, "", 0},
        {"Torvane/0.1.0", false, "", 0},
        {"torvane/0.1.0 (rev 1)", false, "", 0},
        {"Mozilla/5.0 Torvane/0.1.0 (rev 1)", false, "", 0},
        {"Torvane/0.1.0 (rev 1234567890123456789)", false, "", 0},
        {"-", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string version;
        // Setting the revision to -1 first means the "(rev 0)" case shows that 0 was actually
        // written.
        int64_t revision = -1;
        EXPECT_EQ(publish::ParseTorvaneAgent(c.agent, version, revision), c.torvane) << c.agent;
        if (c.torvane) {
            EXPECT_EQ(version, c.version) << c.agent;
            EXPECT_EQ(revision, c.revision) << c.agent;
        }
    }
}

// Players are distinct addresses per version and revision; requests are every line.
const std::string FixtureLog =
    Logged("192.0.2.10", "GET /files.lst.bz2 HTTP/1.1", "Torvane/0.1.0 (rev 12)") + "\n" +
    Logged("192.0.2.10", "GET /system/l2.exe.bz2 HTTP/1.1", "Torvane/0.1.0 (rev 12)") + "\r\n" +
    Logged("2001:db8::7", "GET /files.lst.bz2 HTTP/1.1", "Torvane/0.1.0 (rev 12)") + "\n" +
    Logged("2001:db8::7", "GET /files.lst.bz2 HTTP/1.1", "Torvane/0.1.0 (rev 11)") + "\n" +
    Logged("2001:db8::8", "GET /files.lst.bz2 HTTP/1.1", "Torvane/0.1.0 (rev 11)") + "\n" +
    Logged("203.0.113.9", "GET /files.lst.bz2 HTTP/1.1", "Torvane/0.9.0 (rev 11)") + "\n" +
    Logged("203.0.113.10", "GET /files.lst.bz2 HTTP/1.1", "Torvane/0.10.0 (rev 11)") + "\n" +
    "198.51.100.4 - alice" + When + "\"GET /a\\x22b HTTP/1.1\" 404 153 \"-\" \"Mozilla/5.0 \\x22q\\x22\"\n" +
    Logged("198.51.100.4", "GET / HTTP/1.1", "curl/8.5.0") + "\n" +
    Logged("192.0.2.10", "GET /index.html HTTP/1.1", "Torvane/0.1.0 (rev 12) Windows") + "\n" +
    "\n"
    "198.51.100.5 - -" + When + "\"GET / HTTP/1.1\" 200 10 \"-\"\n"
    "a line cut sh\n";

TEST(StatsTest, CountsPlayersAndRequestsByRevisionHighestFirst) {
    std::istringstream in(FixtureLog);
    publish::AccessStats stats;
    stats.AddAll(in);
    const std::vector<publish::AgentCount> counts = stats.Counts();
    // ASSERT stops the test when the size is wrong, so expected[i] is never read past its end.
    ASSERT_EQ(counts.size(), 4u);
    const struct {
        int64_t revision;
        const char* version;
        size_t players;
        uint64_t requests;
    } expected[] = {{12, "0.1.0", 2, 3}, {11, "0.10.0", 1, 1}, {11, "0.9.0", 1, 1}, {11, "0.1.0", 2, 2}};
    for (size_t i = 0; i < counts.size(); ++i) {
        EXPECT_EQ(counts[i].Revision, expected[i].revision) << i;
        EXPECT_EQ(counts[i].Version, expected[i].version) << i;
        EXPECT_EQ(counts[i].Players, expected[i].players) << i;
        EXPECT_EQ(counts[i].Requests, expected[i].requests) << i;
    }
    EXPECT_EQ(stats.OtherRequests(), 3u);
    EXPECT_EQ(stats.OtherPlayers(), 2u);
    // The line with no agent field and the cut line are counted as malformed. The blank line is
    // not counted at all.
    EXPECT_EQ(stats.Malformed(), 2u);
    // The revision, players and requests columns are right-aligned and the version column is
    // left-aligned. The other group follows as one row with no version.
    EXPECT_EQ(publish::StatsTable(stats),
              "revision  version  players  requests\n"
              "      12  0.1.0          2         3\n"
              "      11  0.10.0         1         1\n"
              "      11  0.9.0          1         1\n"
              "      11  0.1.0          2         2\n"
              "   other                 2         3\n"
              "2 line(s) not in the combined format, skipped\n");
    // The JSON objects keep the table's order, and there is no comma after the last one.
    EXPECT_EQ(publish::StatsJson(stats),
              "{\"launchers\": [\n"
              "  {\"revision\": 12, \"version\": \"0.1.0\", \"players\": 2, \"requests\": 3},\n"
              "  {\"revision\": 11, \"version\": \"0.10.0\", \"players\": 1, \"requests\": 1},\n"
              "  {\"revision\": 11, \"version\": \"0.9.0\", \"players\": 1, \"requests\": 1},\n"
              "  {\"revision\": 11, \"version\": \"0.1.0\", \"players\": 2, \"requests\": 2}\n"
              "], \"other\": {\"players\": 2, \"requests\": 3}, \"malformed\": 2}\n");
}

// With no lines added, the header, the zero other row and the zero skipped count are still
// written. In JSON the launchers array is empty.
TEST(StatsTest, AnEmptyLogGivesAnEmptyTable) {
    publish::AccessStats stats;
    EXPECT_EQ(publish::StatsTable(stats),
              "revision  version  players  requests\n"
              "   other                 0         0\n"
              "0 line(s) not in the combined format, skipped\n");
    EXPECT_EQ(publish::StatsJson(stats), "{\"launchers\": [], \"other\": {\"players\": 0, \"requests\": 0}, \"malformed\": 0}\n");
}

}  // namespace
