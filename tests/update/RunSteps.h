#pragma once
// The steps a recorded run shows, built the way a run takes them, for comparing whole runs.
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/update/RunFixture.h"

namespace testing_support {

using Steps = std::vector<std::string>;

inline Steps Join(std::initializer_list<Steps> parts) {
    Steps all;
    for (const Steps& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
// The buttons locked, the list fetched, the status cleared.
inline Steps Begin() { return {"LockButtons()", Shown("Downloading updates list"), Shown("")}; }
inline Steps Check(std::initializer_list<std::string> paths) {
    Steps steps{Shown("Checking files")};
    for (const std::string& path : paths)
        steps.push_back(Shown("Checking " + path));
    steps.push_back(Shown(""));
    return steps;
}
inline Steps Fetch(const std::string& path) { return {Shown("Downloading " + path), Shown("Extracting " + path)}; }
inline Steps End(const std::string& status) { return {Shown(status), "UnlockButtons()"}; }

}  // namespace testing_support
