#include "platform/Shell.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace platform {

namespace {

bool StartsWithWebScheme(const std::string& url) {
    std::string scheme;
    for (const char c : url.substr(0, 8))
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return scheme.compare(0, 7, "http://") == 0 || scheme.compare(0, 8, "https://") == 0;
}

}  // namespace

bool DeleteTree(const std::string& path) {
    // The source is a list of names ending in an empty one: the path and two NULs.
    std::vector<char> source(path.begin(), path.end());
    source.push_back('\0');
    source.push_back('\0');
    SHFILEOPSTRUCTA operation = {};
    operation.hwnd = nullptr;
    operation.wFunc = FO_DELETE;
    operation.pFrom = source.data();
    operation.pTo = nullptr;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    return SHFileOperationA(&operation) == 0 && !operation.fAnyOperationsAborted;
}

bool OpenInDefaultBrowser(const std::string& url) {
    if (!StartsWithWebScheme(url))
        return false;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.c_str(), -1, nullptr, 0);
    if (length <= 0)
        return false;
    std::vector<wchar_t> wide(static_cast<size_t>(length));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.c_str(), -1, wide.data(), length);
    // ShellExecute answers more than 32 once the browser has the address.
    const auto result = ShellExecuteW(nullptr, L"open", wide.data(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace platform
