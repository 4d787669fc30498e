/*
 * Holds an anonymous temporary file from std::tmpfile, closed by the unique_ptr's fclose deleter,
 * for code that writes to a FILE*; Text flushes, rewinds to the start and reads back everything
 * written so far.
 */
#pragma once
// A temporary file standing in for stdout, read back whole.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

class CapturedOutput {
public:
    CapturedOutput() : file_(std::tmpfile(), &std::fclose) {
        if (!file_)
            throw std::runtime_error("cannot make a temporary file");
    }
    std::FILE* File() const { return file_.get(); }
    std::string Text() const {
        std::fflush(file_.get());
        std::rewind(file_.get());
        std::string text;
        char buffer[4096];
        while (const size_t got = std::fread(buffer, 1, sizeof buffer, file_.get()))
            text.append(buffer, got);
        return text;
    }

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};
