#include "platform/Shell.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace platform {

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

}  // namespace platform
