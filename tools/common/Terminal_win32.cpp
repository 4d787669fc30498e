#include "tools/common/Terminal.h"

#include <io.h>

namespace tools {

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

// A console of the classic size; redrawing stays one column short of it so that no line wraps.
int TerminalWidth(std::FILE*) { return 80; }

}  // namespace tools
