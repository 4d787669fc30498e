/*
 * Reads and writes the accepted-revision record, parsing it strictly and leaving the durable
 * replace to WriteRecordFile.
 */
#include "update/run/AcceptedRevision.h"

#include "platform/File.h"
#include "platform/Files.h"
#include "platform/NewFile.h"
#include "update/run/RecordFile.h"

namespace {

// Larger is no record of ours.
constexpr size_t MaxRecordSize = 64;

}  // namespace

std::optional<int64_t> ReadAcceptedRevision(const std::string& path) {
    // A link or a pipe at the name is no record of ours: refused, never followed or waited on.
    if (platform::KindOfEntry(path) == platform::EntryKind::Missing)
        return std::nullopt;
    platform::File file(path, platform::File::Mode::ReadOwn);
    // One byte past the limit is read, so an oversized file shows as size > MaxRecordSize without
    // being read whole.
    std::string text(MaxRecordSize + 1, '\0');
    size_t size = 0;
    while (size < text.size()) {
        const size_t read = file.Read(&text[size], text.size() - size);
        if (read == 0)
            break;
        size += read;
    }
    text.resize(size);
    auto damaged = [&path] {
        return AcceptedRevisionDamaged(path + " is damaged: it should hold one line \"rev|N\"");
    };
    if (size > MaxRecordSize)
        throw damaged();
    // A single trailing CRLF or LF is dropped; anything else after the digits fails the digit
    // test.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    else if (!text.empty() && text.back() == '\n')
        text.pop_back();
    const std::string digits = text.compare(0, 4, "rev|") == 0 ? text.substr(4) : std::string();
    // At most 18 digits keep std::stoll within int64_t: "rev|42\n" gives 42, while "rev|" or
    // "rev|-1" is damaged.
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
        throw damaged();
    return std::stoll(digits);
}

void WriteAcceptedRevision(const std::string& path, int64_t rev) {
    WriteRecordFile(path, "rev|" + std::to_string(rev) + "\n");
}
