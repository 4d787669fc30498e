#pragma once
// What the tools need to know about where their output goes.
#include <cstdio>

namespace platform {

// True when the stream is an interactive terminal (progress bars), false for a pipe or file.
bool IsTerminal(std::FILE* stream);
// Columns of the terminal; 80 when it cannot be told.
int TerminalWidth(std::FILE* stream);

}  // namespace platform
