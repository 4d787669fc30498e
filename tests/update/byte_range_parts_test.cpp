// The body of an answer of several ranges, read in pieces of every size: the boundary from its
// Content-Type, each part checked against the range asked for, and every way a body can be wrong.
#include "platform/ByteRangeParts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::ByteRangeParts;
using platform::ByteRangePartsError;
using platform::HttpByteRange;

// Every error the parser throws must begin with this URL followed by ": ". The malformed-body test
// checks that prefix on each message.
const std::string Url = "http://127.0.0.1:8080/packs/0123.zst";

// The parts as the parser handed them on.
struct PartsSink : platform::HttpSink {
    // Records the index the parser passes and opens a fresh string, so later Write calls add to
    // the newest part. The good bodies expect indexes 0, 1 and 2 in that order.
    void BeginPart(size_t index) override {
        indexes.push_back(index);
        parts.emplace_back();
    }
    // A parser that forwarded delimiter, head or preamble bytes before its first BeginPart makes
    // the test fail here, rather than having those bytes quietly stored.
    void Write(const void* data, size_t count) override {
        if (parts.empty())
            throw std::logic_error("bytes before a part");
        parts.back().append(static_cast<const char*>(data), count);
    }
    std::vector<size_t> indexes;
    std::vector<std::string> parts;
};

// Builds one part as it stands in the body: CR LF, the delimiter line, a Content-Type line, any
// extra head lines, Content-Range, a blank line, then the bytes. Any extraHead lines must end in
// CR LF themselves. The leading CR LF belongs to the delimiter, so a part's bytes end right before
// the next part's CR LF.
std::string Part(const std::string& range, const std::string& bytes, const std::string& extraHead = "") {
    return "\r\n--BOUND\r\nContent-Type: application/octet-stream\r\n" + extraHead + "Content-Range: bytes " + range +
           "\r\n\r\n" + bytes;
}
// The closing delimiter with a line break on each side. One good-body case drops its trailing CR
// LF, and that body must still complete.
const std::string Close = "\r\n--BOUND--\r\n";

// Bytes 0-4, 10-12 and 20-29 of a body of 100.
const std::vector<HttpByteRange> Asked = {{0, 4}, {10, 12}, {20, 29}};
// The third range, 20-29, is 10 bytes long, so only the first 10 characters of this string are
// sent. Those bytes hold CR LF and "--BOUND" inside the data, so a parser that searched for the
// boundary instead of counting the Content-Range bytes would split the part wrongly.
const std::vector<std::string> Bytes = {"HELLO", "abc", "\r\n--BOUND\r\n"};

// Three parts in the order asked for, each declaring a body length of 100, then the closing
// delimiter.
std::string GoodBody() {
    return Part("0-4/100", Bytes[0]) + Part("10-12/100", Bytes[1]) + Part("20-29/100", Bytes[2].substr(0, 10)) + Close;
}

// Splits the body into two writes at cut. A cut of 0 or body.size() makes one write zero bytes
// long, so the parser must take an empty write without changing state.
void Feed(ByteRangeParts& parser, const std::string& body, size_t cut) {
    parser.Write(body.data(), cut);
    parser.Write(body.data() + cut, body.size() - cut);
}

}  // namespace

// The boundary is taken case-insensitively from the type and parameter names, and quotes are
// unwrapped with backslash escapes removed. Other parameters are skipped, even quoted ones holding
// ';', and a trailing blank is dropped. An empty result means no usable boundary: another type, a
// missing, empty or repeated parameter, an unclosed quote, a quoted value ending in a blank, or a
// character such as '<' or ';' in the value.
TEST(ByteRangeParts, BoundaryOfTheContentType) {
    const struct {
        const char* contentType;
        const char* boundary;
    } cases[] = {
        {"multipart/byteranges; boundary=00000000000000000001", "00000000000000000001"},
        {"Multipart/ByteRanges;BOUNDARY=abc", "abc"},
        {"multipart/byteranges; boundary=\"a b:c\"", "a b:c"},
        {"multipart/byteranges; boundary=\"a\\bc\"", "abc"},
        {"multipart/byteranges; charset=x; boundary=zz", "zz"},
        {"multipart/byteranges; other=\"a;b\"; boundary=\"x=y\"", "x=y"},
        {"multipart/byteranges; boundary=\"x;y\"", ""},
        {"multipart/byteranges; boundary=abc ", "abc"},
        {"multipart/byteranges", ""},
        {"multipart/byteranges;", ""},
        {"multipart/mixed; boundary=abc", ""},
        {"application/octet-stream", ""},
        {"", ""},
        {"multipart/byteranges; boundary=", ""},
        {"multipart/byteranges; boundary=\"\"", ""},
        {"multipart/byteranges; boundary=\"unclosed", ""},
        {"multipart/byteranges; boundary=a; boundary=b", ""},
        {"multipart/byteranges; boundary=\"ends in a blank \"", ""},
        {"multipart/byteranges; boundary=a<b", ""},
        {"multipart/byteranges; boundary", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ByteRangesBoundary(c.contentType), c.boundary) << c.contentType;
    // 70 characters are taken and 71 refused, so the length limit falls exactly between them.
    EXPECT_EQ(platform::ByteRangesBoundary("multipart/byteranges; boundary=" + std::string(70, 'b')), std::string(70, 'b'));
    EXPECT_EQ(platform::ByteRangesBoundary("multipart/byteranges; boundary=" + std::string(71, 'b')), "");
}

// Every good body, cut in two at every byte and fed a byte at a time, gives the same parts.
TEST(ByteRangeParts, GoodBodiesInPiecesOfAnySize) {
    const std::string good = GoodBody();
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"as nginx sends it", good},
        {"without the line break before the first delimiter", good.substr(2)},
        {"without the line break after the last", good.substr(0, good.size() - 2)},
        {"with other headers, in any case", Part("0-4/100", Bytes[0], "X-Note: a: b\r\n") +
                                                "\r\n--BOUND\r\ncontent-range:bytes 10-12/100\r\n\r\nabc" +
                                                Part("20-29/100", Bytes[2].substr(0, 10)) + Close},
        {"of a body of unknown length", Part("0-4/*", Bytes[0]) + Part("10-12/*", Bytes[1]) +
                                            Part("20-29/*", Bytes[2].substr(0, 10)) + Close},
    };
    // The third expected part carries the delimiter-like bytes unchanged, as data.
    const std::vector<std::string> expected = {Bytes[0], Bytes[1], Bytes[2].substr(0, 10)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cut runs up to and including body.size(), so the split falls before the first byte,
        // after the last, and inside every delimiter, head line and part. Each cut gets a new sink
        // and parser, since the parser keeps state across writes.
        for (size_t cut = 0; cut <= c.body.size(); ++cut) {
            PartsSink sink;
            ByteRangeParts parser("BOUND", Asked, Url, sink);
            Feed(parser, c.body, cut);
            ASSERT_TRUE(parser.Complete()) << "cut at " << cut;
            // WhereItEnds is empty once the body is complete; an unfinished body gives a
            // description instead.
            EXPECT_EQ("", parser.WhereItEnds());
            ASSERT_EQ(sink.parts, expected) << "cut at " << cut;
            EXPECT_EQ(sink.indexes, (std::vector<size_t>{0, 1, 2}));
        }
        PartsSink sink;
        ByteRangeParts parser("BOUND", Asked, Url, sink);
        // One byte per write forces every state change, including the CR LF checks and the
        // counting of part bytes, to resume across calls.
        for (const char c : c.body)
            parser.Write(&c, 1);
        EXPECT_TRUE(parser.Complete());
        EXPECT_EQ(sink.parts, expected);
    }
}

// A body that stops anywhere before its closing delimiter is not whole, and says where it ends.
TEST(ByteRangeParts, ABodyCutAnywhereIsNotComplete) {
    const std::string body = GoodBody();
    // A body that ends right after "--BOUND--" already counts as complete, so only lengths shorter
    // than that must be incomplete.
    const std::string closed = body.substr(0, body.size() - 2);
    // Starts at zero bytes: even an empty body is not complete and still has a description.
    for (size_t length = 0; length < closed.size(); ++length) {
        PartsSink sink;
        ByteRangeParts parser("BOUND", Asked, Url, sink);
        parser.Write(body.data(), length);
        EXPECT_FALSE(parser.Complete()) << "after " << length << " bytes";
        EXPECT_NE("", parser.WhereItEnds()) << "after " << length << " bytes";
    }
    PartsSink sink;
    ByteRangeParts parser("BOUND", Asked, Url, sink);
    // The first part is whole and the second has 2 of its 3 bytes. The description counts parts
    // from 1 against the three ranges asked for, giving "inside part 2 of 3".
    const std::string inSecond = Part("0-4/100", Bytes[0]) + Part("10-12/100", "ab");
    parser.Write(inSecond.data(), inSecond.size());
    EXPECT_EQ("inside part 2 of 3", parser.WhereItEnds());
}

TEST(ByteRangeParts, MalformedBodiesFailNamingTheUrl) {
    const std::string first = Part("0-4/100", Bytes[0]);
    const std::string second = Part("10-12/100", Bytes[1]);
    const std::string third = Part("20-29/100", Bytes[2].substr(0, 10));
    // The range is checked from the head before any bytes are read, so a wrong Content-Range fails
    // first. A part whose byte count differs from its range fails at the missing delimiter,
    // because exactly the range's length is read. "0-4/4" is refused because the end is not below
    // the declared length.
    const struct {
        const char* name;
        std::string body;
        const char* expected;
    } cases[] = {
        {"another range than asked", Part("0-5/100", "HELLO!") + second + third + Close,
         "part 1 is bytes 0-5, not the 0-4 asked for"},
        {"the parts in another order", second + first + third + Close, "part 1 is bytes 10-12, not the 0-4 asked for"},
        {"a part missing", first + third + Close, "part 2 is bytes 20-29, not the 10-12 asked for"},
        {"the last part missing", first + second + Close, "the parts end after 2, without bytes 20-29"},
        {"a part more than asked", first + second + third + Part("40-41/100", "xy") + Close,
         "more parts than the ranges asked for"},
        {"bytes after the last part", first + second + third + Close + "x", "bytes after the last part"},
        {"a second closing line", first + second + third + Close + Close, "bytes after the last part"},
        {"a part longer than its range", Part("0-4/100", "HELLO!") + second + third + Close,
         "no delimiter after part 1 (bytes 0-4)"},
        {"a part shorter than its range", Part("0-4/100", "HELL") + second + third + Close,
         "no delimiter after part 1 (bytes 0-4)"},
        {"a part without Content-Range", "\r\n--BOUND\r\nContent-Type: text/plain\r\n\r\nHELLO" + second + third + Close,
         "part 1 has no Content-Range"},
        {"two Content-Range lines", Part("0-4/100", Bytes[0], "Content-Range: bytes 0-4/100\r\n") + second + third + Close,
         "part 1 has two Content-Range lines"},
        {"a Content-Range of another form", Part("0-4", Bytes[0]) + second + third + Close,
         "part 1 has a Content-Range of no known form"},
        {"a range past the end of the body", Part("0-4/4", Bytes[0]) + second + third + Close,
         "part 1 has a Content-Range of no known form"},
        {"parts of bodies of other lengths", first + Part("10-12/99", Bytes[1]) + third + Close,
         "part 2 is of a body of 99 bytes, the one before of 100"},
        {"another boundary", "\r\n--OTHER\r\nContent-Range: bytes 0-4/100\r\n\r\nHELLO" + second + third + Close,
         "no delimiter before the first part"},
        {"a text before the first part", "preamble" + first + second + third + Close, "no delimiter before the first part"},
        {"the whole body instead of parts", std::string(100, 'x'), "no delimiter before the first part"},
        {"head lines ended by LF alone", "\r\n--BOUND\nContent-Range: bytes 0-4/100\n\nHELLO" + second + third + Close,
         "a delimiter followed by other than a line break"},
        {"a head line ended by LF alone", "\r\n--BOUND\r\nContent-Range: bytes 0-4/100\n\r\nHELLO" + second + third + Close,
         "a line of the head of part 1 not ended by CR LF"},
        {"a head line that is no header", "\r\n--BOUND\r\nno header here\r\n\r\nHELLO" + second + third + Close,
         "a head line of part 1 that is no header"},
        {"a head without end", "\r\n--BOUND\r\nX-Padding: " + std::string(5000, 'p'),
         "the head of part 1 is longer than 4096 bytes"},
        {"blanks after a delimiter", "\r\n--BOUND \r\nContent-Range: bytes 0-4/100\r\n\r\nHELLO" + second + third + Close,
         "a delimiter followed by other than a line break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same error whichever piece it lands in.
        for (const size_t cut : {size_t{0}, c.body.size() / 2, c.body.size()}) {
            PartsSink sink;
            ByteRangeParts parser("BOUND", Asked, Url, sink);
            try {
                Feed(parser, c.body, cut);
                // ADD_FAILURE is non-fatal, so the remaining cuts and cases still run after a body
                // that was wrongly accepted.
                ADD_FAILURE() << "taken, cut at " << cut;
            } catch (const ByteRangePartsError& error) {
                const std::string what = error.what();
                EXPECT_NE(what.find(c.expected), std::string::npos) << what;
                // rfind with a start of 0 only matches at position 0, so this checks that the
                // message begins with the URL prefix.
                EXPECT_EQ(what.rfind(Url + ": ", 0), 0u) << what;
            }
        }
    }
}
