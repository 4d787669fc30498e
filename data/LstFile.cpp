/*
 * Reads named sections of the update list. Each ReadSection or ReadValue call opens the file
 * afresh through a ListReader. The reader scans to the line "[name]" and then reads trimmed lines
 * until "[/name]" or the end of the file. Calls therefore share no state, and each one pays for a
 * scan from the start of the file.
 */
#include "data/LstFile.h"

#include <fstream>
#include <utility>

#include "platform/Error.h"

namespace {

// The list opened afresh at its start, giving trimmed lines.
class ListReader {
public:
    explicit ListReader(const std::string& fileName) : fileName_(fileName), in_(fileName, std::ios::binary) {
        if (!in_)
            throw platform::IoError("cannot open the update list: " + fileName);
    }

    // false at the end of the file.
    bool Next(std::string& line) {
        if (!std::getline(in_, line)) {
            // getline also fails at the normal end of the file; only a bad stream counts as an
            // error.
            if (in_.bad())
                throw platform::IoError("cannot read the update list: " + fileName_);
            return false;
        }
        line = Trim(line);
        return true;
    }

    // Skips to the line just after "[name]"; false when the file has none.
    bool OpenSection(const std::string& name) {
        const std::string opening = "[" + name + "]";
        std::string line;
        while (Next(line))
            if (line == opening)
                return true;
        return false;
    }

private:
    // This is a reference, so the string passed in must outlive the reader, which TListFile's own
    // fileName_ does.
    const std::string& fileName_;
    std::ifstream in_;
};

}  // namespace

TListFile::TListFile(std::string fileName) : fileName_(std::move(fileName)) {}

TStringList TListFile::ReadSection(const std::string& name) const {
    TStringList lines;
    ListReader reader(fileName_);
    if (reader.OpenSection(name)) {
        const std::string closing = "[/" + name + "]";
        std::string line;
        // A section without its closing line runs to the end of the file.
        while (reader.Next(line) && line != closing)
            if (!line.empty())
                lines.push_back(line);
    }
    if (lines.empty())
        lines.push_back(ListFail);
    return lines;
}

std::string TListFile::ReadValue(const std::string& section, const std::string& key) const {
    ListReader reader(fileName_);
    if (!reader.OpenSection(section))
        return std::string();
    const std::string closing = "[/" + section + "]";
    std::string line;
    while (reader.Next(line) && line != closing) {
        if (line.empty())
            continue;
        const TStringList fields = SplitFields(line, "|");
        // Matches on the field SplitFields puts last and returns the one it puts first.
        if (!fields.empty() && fields.back() == key)
            return fields.front();
    }
    return std::string();
}
