#pragma once
// Base64 with the standard alphabet and padding, as minisign's key and signature lines use it.
#include <optional>
#include <string>
#include <string_view>

std::string EncodeBase64(std::string_view bytes);
// Nothing unless text is canonical base64: only alphabet characters, padded to a multiple of
// four, unused bits zero. No blanks or line breaks are skipped.
std::optional<std::string> DecodeBase64(std::string_view text);
