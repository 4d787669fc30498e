#pragma once
// A password typed on the terminal without echo.
#include <optional>
#include <string>

namespace platform {

// Shows prompt on the terminal and reads one line with echo off (the terminal's settings come
// back whatever happens); nothing when there is no terminal to ask.
std::optional<std::string> ReadSecretLine(const std::string& prompt);

}  // namespace platform
