#pragma once
// What a later run needs to continue an archive that broke off: the validator the server sent
// for it and the size the list gave it. Kept beside the archive as archive + ResumeSuffix.
#include <cstdint>
#include <optional>
#include <string>

struct ResumeRecord {
    std::string Validator;    // ETag or Last-Modified, as the server sent it
    int64_t ListedSize = -1;  // the entry's size field when the archive was started
};

// std::nullopt when there is none, or it is damaged (a kill while it was written, say).
std::optional<ResumeRecord> ReadResumeRecord(const std::string& archiveName);
// Throws IoError naming the file.
void WriteResumeRecord(const std::string& archiveName, const ResumeRecord& record);
void RemoveResumeRecord(const std::string& archiveName);
