#pragma once
// Reader of the update list "files.lst".
#include <string>

#include "data/Misc.h"

// What ReadSection returns for a missing or empty section.
inline const char* const ListFail = "FAIL";

class TListFile {
public:
    explicit TListFile(std::string fileName);

    // The non-empty trimmed lines between "[Name]" and "[/Name]"; {"FAIL"} when none.
    TStringList ReadSection(const std::string& name) const;
    // The last field of the first line of the section whose first field is key; "" when none.
    std::string ReadValue(const std::string& section, const std::string& key) const;

    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
};
