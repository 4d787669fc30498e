#pragma once
// How a bzip2 failure is worded, wherever it is found: "<what>: <archive> (<reason>, libbz2
// code <code>)", raised as BZip2Error carrying the code.
#include <string>

#include "update/BZip2.h"

// The reason libbz2's result code stands for ("damaged data").
std::string DescribeBZip2Code(int code);

[[noreturn]] void FailBZip2(const std::string& what, const std::string& archive, int code);
