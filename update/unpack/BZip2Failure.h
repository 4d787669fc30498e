#pragma once
// How a bzip2 failure is worded, wherever it is found: "<what>: <archive> (<reason>, libbz2
// code <code>)", raised as BZip2Error carrying the code.
#include <stdexcept>
#include <string>

class BZip2Error : public std::runtime_error {
public:
    BZip2Error(const std::string& message, int code) : std::runtime_error(message), Code(code) {}
    int Code;
};

// The reason libbz2's result code stands for ("damaged data").
std::string DescribeBZip2Code(int code);

[[noreturn]] void FailBZip2(const std::string& what, const std::string& archive, int code);
