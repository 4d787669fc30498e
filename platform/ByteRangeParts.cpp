/*
 * Parses a multipart/byteranges HTTP body as it arrives, checks it against the byte ranges that
 * were asked for, and hands each part's bytes to a sink. ByteRangesBoundary takes the boundary
 * from the answer's Content-Type. ByteRangeParts is then fed the body through Write, in chunks of
 * any size. A state machine reads delimiters and heads one byte at a time and passes part bodies
 * through in bulk. Each part must carry one Content-Range that matches the next asked range in
 * order, and departures from this form throw ByteRangePartsError through Fail. After the last
 * Write, Complete and WhereItEnds tell whether the body ended properly and, if not, where it
 * stopped.
 */
#include "platform/ByteRangeParts.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/HttpText.h"

namespace platform {

namespace {

// A part's head is a Content-Type and a Content-Range line; this leaves room for a few more.
constexpr size_t MostHeadBytes = 4096;
// The longest boundary a multipart body may have.
constexpr size_t MostBoundary = 70;

std::string Lower(std::string text) {
    // Each char goes through unsigned char because tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(const std::string& text, size_t& at) {
    while (at < text.size() && Blank(text[at]))
        ++at;
}

// What a boundary may hold: letters, digits, "'()+_,-./:=?" and spaces, but not at its end.
bool IsBoundary(const std::string& boundary) {
    static const std::string others = "'()+_,-./:=? ";
    // A space is allowed inside a boundary but not at its end.
    if (boundary.empty() || boundary.size() > MostBoundary || boundary.back() == ' ')
        return false;
    return std::all_of(boundary.begin(), boundary.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || others.find(c) != std::string::npos;
    });
}

std::string Range(int64_t first, int64_t last) { return std::to_string(first) + "-" + std::to_string(last); }

}  // namespace

// For example, "Multipart/ByteRanges; boundary=\"a b\"" gives "a b". Any other type, a missing
// parameter list, a malformed or repeated boundary parameter, or a boundary that IsBoundary
// rejects gives an empty string.
std::string ByteRangesBoundary(const std::string& contentType) {
    size_t at = 0;
    SkipBlanks(contentType, at);
    const size_t typeEnd = contentType.find(';', at);
    std::string type = contentType.substr(at, typeEnd == std::string::npos ? std::string::npos : typeEnd - at);
    while (!type.empty() && Blank(type.back()))
        type.pop_back();
    // The boundary is a parameter, so a type without a following ';' cannot have one.
    if (Lower(type) != "multipart/byteranges" || typeEnd == std::string::npos)
        return std::string();
    at = typeEnd;
    std::string boundary;
    bool found = false;
    // Each "; name=value", the value a token or a quoted string.
    while (at < contentType.size()) {
        // After a value and its trailing blanks, only another ';' may follow, so "boundary=x y" is
        // refused.
        if (contentType[at] != ';')
            return std::string();
        ++at;
        SkipBlanks(contentType, at);
        // The name is not trimmed before '=', so "boundary =x" yields the name "boundary " and
        // does not count as a boundary.
        const size_t equals = contentType.find('=', at);
        if (equals == std::string::npos)
            return std::string();
        const std::string name = Lower(contentType.substr(at, equals - at));
        at = equals + 1;
        std::string value;
        if (at < contentType.size() && contentType[at] == '"') {
            bool closed = false;
            for (++at; at < contentType.size(); ++at) {
                const char c = contentType[at];
                if (c == '"') {
                    closed = true;
                    ++at;
                    break;
                }
                // A backslash takes the next character literally. A backslash at the very end
                // leaves closed false, and the whole header is refused.
                if (c == '\\' && ++at == contentType.size())
                    break;
                value += contentType[at];
            }
            if (!closed)
                return std::string();
        } else {
            while (at < contentType.size() && contentType[at] != ';' && !Blank(contentType[at]))
                value += contentType[at++];
        }
        SkipBlanks(contentType, at);
        if (name == "boundary") {
            if (found)
                return std::string();
            found = true;
            boundary = value;
        }
    }
    return found && IsBoundary(boundary) ? boundary : std::string();
}

ByteRangeParts::ByteRangeParts(std::string boundary, std::vector<HttpByteRange> ranges, std::string url, HttpSink& sink)
    : boundary_(std::move(boundary)), ranges_(std::move(ranges)), url_(std::move(url)), sink_(sink) {}

void ByteRangeParts::Fail(const std::string& what) const {
    throw ByteRangePartsError(url_ + ": " + what + " (an answer of " + std::to_string(ranges_.size()) + " ranges)");
}

void ByteRangeParts::Write(const void* data, size_t count) {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        if (state_ == State::Body) {
            // Body bytes are counted against left_. For example, with left_ 10 and a chunk of 4,
            // all 4 go to the sink and left_ becomes 6. Any bytes past a part's end are fed to
            // Take.
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(left_, count));
            sink_.Write(bytes, piece);
            bytes += piece;
            count -= piece;
            left_ -= piece;
            if (left_ == 0) {
                state_ = State::Delimiter;
                // Once a body has been fully copied, the next bytes must be CR LF and the
                // delimiter, matched one byte at a time.
                expected_ = "\r\n--" + boundary_;
                matched_ = 0;
            }
            continue;
        }
        Take(*bytes);
        ++bytes;
        --count;
    }
}

void ByteRangeParts::Take(char c) {
    switch (state_) {
    case State::Opening:
        // The body may begin with the line break before the first delimiter.
        expected_ = (c == '\r' ? "\r\n--" : "--") + boundary_;
        matched_ = 0;
        state_ = State::Delimiter;
        Take(c);
        return;
    case State::Delimiter:
        // Matching does not backtrack. Since each body's length is known from its Content-Range,
        // any mismatch means the body is malformed.
        if (c != expected_[matched_])
            Fail(part_ == 0 ? "no delimiter before the first part"
                            : "no delimiter after part " + std::to_string(part_) + " (bytes " +
                                  Range(ranges_[part_ - 1].First, ranges_[part_ - 1].Last) + ")");
        if (++matched_ == expected_.size()) {
            state_ = State::AfterDelimiter;
            matched_ = 0;
        }
        return;
    case State::AfterDelimiter:
        // A delimiter is followed either by CR LF, which starts another part, or by "--", which
        // ends the body.
        if (matched_ == 0) {
            if (c != '\r' && c != '-')
                Fail("a delimiter followed by other than a line break or \"--\"");
            afterFirst_ = c;
            matched_ = 1;
            return;
        }
        if (afterFirst_ == '\r') {
            if (c != '\n')
                Fail("a delimiter followed by other than a line break or \"--\"");
            // part_ counts parts already begun, so a further part after the last asked range is
            // refused.
            if (part_ == ranges_.size())
                Fail("more parts than the ranges asked for");
            state_ = State::Head;
            line_.clear();
            headBytes_ = 0;
            contentRange_.clear();
            sawContentRange_ = false;
            return;
        }
        if (c != '-')
            Fail("a delimiter followed by other than a line break or \"--\"");
        // A closing "--" before every asked range has arrived is refused.
        if (part_ < ranges_.size())
            Fail("the parts end after " + std::to_string(part_) + ", without bytes " +
                 Range(ranges_[part_].First, ranges_[part_].Last));
        state_ = State::Closing;
        // Only CR LF may follow the closing delimiter, and it may also be left out (see Complete).
        expected_ = "\r\n";
        matched_ = 0;
        return;
    case State::Head:
        // Head bytes are counted including CR and LF, so an endless head fails once it passes 4096
        // bytes.
        if (++headBytes_ > MostHeadBytes)
            Fail("the head of part " + std::to_string(part_ + 1) + " is longer than " + std::to_string(MostHeadBytes) +
                 " bytes");
        if (c != '\n') {
            line_ += c;
            return;
        }
        // A line must end in CR LF and may hold no other CR.
        if (line_.empty() || line_.back() != '\r' || line_.find('\r') != line_.size() - 1)
            Fail("a line of the head of part " + std::to_string(part_ + 1) + " not ended by CR LF");
        line_.pop_back();
        // An empty line ends the head and starts the part's body.
        if (line_.empty())
            BeginBody();
        else
            HeadLine();
        line_.clear();
        return;
    case State::Closing:
        if (matched_ == expected_.size() || c != expected_[matched_])
            Fail("bytes after the last part");
        if (++matched_ == expected_.size())
            state_ = State::Done;
        return;
    case State::Done:
        Fail("bytes after the last part");
        return;
    case State::Body:
        return;  // Write hands bodies on whole
    }
}

void ByteRangeParts::HeadLine() {
    const size_t colon = line_.find(':');
    // The name before the colon must be non-empty and free of blanks. Headers other than
    // Content-Range pass this check and are then ignored.
    if (colon == 0 || colon == std::string::npos ||
        std::any_of(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(colon), Blank))
        Fail("a head line of part " + std::to_string(part_ + 1) + " that is no header: \"" + line_ + "\"");
    if (Lower(line_.substr(0, colon)) != "content-range")
        return;
    if (sawContentRange_)
        Fail("part " + std::to_string(part_ + 1) + " has two Content-Range lines");
    sawContentRange_ = true;
    // The value is kept with any leading blanks and is parsed only in BeginBody.
    contentRange_ = line_.substr(colon + 1);
}

void ByteRangeParts::BeginBody() {
    const HttpByteRange& asked = ranges_[part_];
    const std::string number = "part " + std::to_string(part_ + 1);
    if (!sawContentRange_)
        Fail(number + " has no Content-Range");
    int64_t first = 0, last = 0, total = 0;
    if (!ReadContentRange(contentRange_, first, last, total))
        Fail(number + " has a Content-Range of no known form: \"" + contentRange_ + "\"");
    if (first != asked.First || last != asked.Last)
        Fail(number + " is bytes " + Range(first, last) + ", not the " + Range(asked.First, asked.Last) + " asked for");
    // The check is skipped while total_ is -2. After that, total_ holds the total from the
    // previous part, so every part must name the same total.
    if (total_ != -2 && total != total_)
        Fail(number + " is of a body of " + std::to_string(total) + " bytes, the one before of " + std::to_string(total_));
    total_ = total;
    state_ = State::Body;
    // The range is inclusive. For example, bytes 100-199 leave 100 bytes to copy.
    left_ = static_cast<uint64_t>(last - first) + 1;
    ++part_;
    // part_ has already advanced, so the sink receives the zero-based index of the part that is
    // starting.
    sink_.BeginPart(part_ - 1);
}

bool ByteRangeParts::Complete() const {
    // The body is finished once the closing CR LF has arrived, or right after "--" with none of
    // the CR LF read.
    return state_ == State::Done || (state_ == State::Closing && matched_ == 0);
}

// For example, with two ranges and input stopping in the second part's head, part_ is 1 and the
// result is "inside part 2 of 2".
std::string ByteRangeParts::WhereItEnds() const {
    if (Complete())
        return std::string();
    const std::string of = " of " + std::to_string(ranges_.size());
    if (part_ == 0)
        return "before its first part";
    if (state_ == State::Body || state_ == State::Head)
        return "inside part " + std::to_string(part_ + (state_ == State::Head ? 1 : 0)) + of;
    if (part_ == ranges_.size())
        return "after its last part, before the closing delimiter";
    return "after part " + std::to_string(part_) + of;
}

}  // namespace platform
