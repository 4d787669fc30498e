/*
 * Trims a program's output to the tail that an error message quotes.
 */
#include "tools/publish/external/ExternalProgram.h"

namespace publish {

std::string OutputTail(const std::string& output) {
    const size_t limit = 2048;
    size_t end = output.size();
    while (end > 0 && (output[end - 1] == '\n' || output[end - 1] == '\r'))
        --end;
    size_t start = end > limit ? end - limit : 0;
    // When the output is cut, the tail moves past the next newline so that it starts at a line;
    // with no newline in range it starts mid-line.
    if (start > 0) {
        const size_t line = output.find('\n', start);
        if (line != std::string::npos && line < end)
            start = line + 1;
    }
    return output.substr(start, end - start);
}

}  // namespace publish
