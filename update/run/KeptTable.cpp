#include "update/run/KeptTable.h"

#include "data/Misc.h"
#include "data/SafePath.h"
#include "data/WorkingNames.h"
#include "platform/File.h"
#include "platform/Files.h"
#include "platform/NewFile.h"
#include "platform/ReadWholeFile.h"
#include "update/run/RecordFile.h"
#include "update/unpack/SizeLimits.h"

namespace {

const char Heading[] = "torvane.files|1";

bool IsDigestText(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

std::string KeptTableText(const std::vector<ListEntry>& files) {
    std::string text = std::string(Heading) + "\r\n";
    for (const ListEntry& file : files)
        text += file.Path + "|" + file.Digest + "|" + file.Size + "\r\n";
    return text;
}

std::vector<ListEntry> ParseKeptTable(const std::string& text, const std::string& name) {
    std::vector<ListEntry> files;
    bool headed = false;
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            throw KeptTableDamaged(name + " is damaged: it ends inside a line");
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto damaged = [&](const std::string& why) {
            return KeptTableDamaged(name + " is damaged: line " + std::to_string(number) + " " + why);
        };
        if (!headed) {
            if (line != Heading)
                throw damaged(std::string("should be \"") + Heading + "\"");
            headed = true;
            continue;
        }
        if (SplitFields(line, "|").size() != 3)
            throw damaged("is no \"path|digest|size\" entry");
        ListEntry entry = ParseListEntry(line);
        // Whatever is named here may be removed or read: only a path the list rules let a run
        // write, never one of the run's own files or one outside the game folder.
        if (!IsSafeListPath(entry.Path))
            throw damaged("names \"" + entry.Path + "\", which " + ListPathProblem(entry.Path));
        if (!IsDigestText(entry.Digest))
            throw damaged("has no digest of 32 lowercase hexadecimal digits");
        files.push_back(std::move(entry));
    }
    if (!headed)
        throw KeptTableDamaged(name + " is damaged: it is empty");
    return files;
}

std::optional<std::vector<ListEntry>> ReadKeptTable(const std::string& path) {
    if (platform::KindOfEntry(path) == platform::EntryKind::Missing)
        return std::nullopt;
    platform::File file(path, platform::File::Mode::ReadOwn);
    // As large as the list it was made of may be, and no larger.
    if (file.Size() > ListLimit)
        throw KeptTableDamaged(path + " is damaged: it is larger than any update list");
    return ParseKeptTable(platform::ReadRest(file), path);
}

void WriteKeptTable(const std::string& path, const std::vector<ListEntry>& files) {
    WriteRecordFile(path, KeptTableText(files));
}
