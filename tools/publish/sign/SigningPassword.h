#pragma once
// The password of a protected secret key: the environment variable TORVANE_SIGN_PASSWORD, or
// asked on the terminal with echo off. std::runtime_error when neither is there.
#include <string>

namespace publish {

std::string SigningPassword(const std::string& keyPath);

}  // namespace publish
