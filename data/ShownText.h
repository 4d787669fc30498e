#pragma once
// What outside text (a server's answer, a list's path, an error that quotes either) may look like
// on a line a person reads: a terminal line, a log line, the launcher's status.
#include <string>

// text with every control character (bytes below 0x20, and DEL) written as "\x1b", "\x0d" and
// so on, so that no byte of it can move the cursor, redraw or end the line, ring the bell or
// start a terminal sequence. Everything else is left as it is; text without control
// characters comes back unchanged, so showing shown text again changes nothing.
std::string ShownText(const std::string& text);
