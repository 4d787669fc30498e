#pragma once
// torvane-publish verify: checks what a folder or a server serves against its own list.
#include <string>
#include <vector>

#include "tools/publish/verify/VerifySite.h"

namespace publish {

// args follow the command's name; the exit code: 0 everything matches, 1 problems found,
// 2 bad usage.
int VerifyCommand(const std::vector<std::string>& args);

// The report as verify --json prints it: one object on one line, for monitoring.
std::string VerifyReportJson(const VerifyReport& report);

}  // namespace publish
