/*
 * Turns a failed HRESULT into std::runtime_error carrying the caller's description and the code in
 * hex.
 */
#include "launcher/Com.h"

#include <cstdio>

void ThrowIfFailed(HRESULT hr, const std::string& what) {
    if (SUCCEEDED(hr))
        return;
    char code[32];
    // The code is printed as eight upper-case hex digits, so 0x80004005 stays recognisable in the
    // message text.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    throw std::runtime_error(what + " (HRESULT " + code + ")");
}
