/*
 * Reads, writes and removes the small text record kept beside an archive: the validator on one
 * line and the listed size on the next, each ended by CRLF. Reading accepts only that exact shape,
 * so a half-written or damaged record gives nullopt rather than a wrong size.
 */
#include "update/fetch/ResumeRecord.h"

#include <exception>

#include "platform/File.h"
#include "platform/Files.h"
#include "platform/HttpText.h"
#include "data/WorkingNames.h"

namespace {

constexpr size_t MaxRecordSize = 4096;

std::string RecordName(const std::string& archiveName) { return archiveName + ResumeSuffix; }

}  // namespace

std::optional<ResumeRecord> ReadResumeRecord(const std::string& archiveName) {
    const std::string name = RecordName(archiveName);
    if (!platform::FileExists(name))
        return std::nullopt;
    std::string text;
    try {
        platform::File file(name, platform::File::Mode::ReadDenyWrite);
        char block[512];
        // Reading stops once the text passes MaxRecordSize, so an oversized file is never read to
        // its end; the size check below then rejects it.
        while (text.size() <= MaxRecordSize) {
            const size_t got = file.Read(block, sizeof block);
            if (got == 0)
                break;
            text.append(block, got);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // "VALIDATOR\r\nSIZE\r\n", all of it: a record cut short by a kill must not count.
    const size_t firstEnd = text.find("\r\n");
    if (text.size() > MaxRecordSize || firstEnd == std::string::npos)
        return std::nullopt;
    ResumeRecord record;
    record.Validator = text.substr(0, firstEnd);
    const std::string size = text.substr(firstEnd + 2);
    // The size part holds 1 to 18 digits plus its closing CRLF, so the value cannot overflow
    // int64_t; a third line fails the digit test on its CR. Example: "abc\r\n1234\r\n" gives
    // Validator "abc" and ListedSize 1234.
    if (!platform::IsHeaderValue(record.Validator) || size.size() < 3 || size.size() > 20 ||
        size.compare(size.size() - 2, 2, "\r\n") != 0)
        return std::nullopt;
    int64_t value = 0;
    for (size_t i = 0; i + 2 < size.size(); ++i) {
        if (size[i] < '0' || size[i] > '9')
            return std::nullopt;
        value = value * 10 + (size[i] - '0');
    }
    record.ListedSize = value;
    return record;
}

void WriteResumeRecord(const std::string& archiveName, const ResumeRecord& record) {
    const std::string text = record.Validator + "\r\n" + std::to_string(record.ListedSize) + "\r\n";
    platform::File file(RecordName(archiveName), platform::File::Mode::CreateTruncate);
    file.Write(text.data(), text.size());
    file.Close();
}

void RemoveResumeRecord(const std::string& archiveName) { platform::RemoveFile(RecordName(archiveName)); }
