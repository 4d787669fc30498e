/*
 * Copies text byte by byte, turning each byte below 0x20 or DEL into a backslash, "x" and two
 * lowercase hex digits: 0x0d becomes "\x0d".
 */
#include "data/ShownText.h"

std::string ShownText(const std::string& text) {
    static const char Hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7f) {
            shown += c;
            continue;
        }
        shown += "\\x";
        shown += Hex[u >> 4];
        shown += Hex[u & 0xf];
    }
    return shown;
}
