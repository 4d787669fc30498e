#pragma once
// The two ways a whole file is opened to be read (SequentialFile and FileMapping), each with the
// word its refusal of what is no file uses, for the tables of the read-only file tests.
#include <string>

#include "platform/Error.h"
#include "platform/FileMapping.h"
#include "platform/SequentialFile.h"

namespace testing_support {

struct ReadingOpener {
    const char* use;  // "cannot <use> <path> (not a file)"
    void (*open)(const std::string& path);
};

inline const ReadingOpener ReadingOpeners[] = {
    {"read", [](const std::string& path) { platform::SequentialFile file(path); }},
    {"map", [](const std::string& path) { platform::FileMapping mapping(path); }},
};

// The IoError the opener raises at path; "" when it opens.
inline std::string OpenError(const ReadingOpener& opener, const std::string& path) {
    try {
        opener.open(path);
        return "";
    } catch (const platform::IoError& error) {
        return error.what();
    }
}

}  // namespace testing_support
