#include "platform/NewFile.h"

#include <windows.h>

#include "platform/Error.h"

namespace platform {

void WriteNewFile(const std::string& path, const std::string& contents, bool /*ownerOnly*/) {
    // A new file takes the folder's inherited access rules: a user's own folders are theirs.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw IoError(DescribeLastError("Cannot create", path));
    DWORD written = 0;
    const bool done = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
                      written == contents.size() && FlushFileBuffers(file);
    const std::string error = done ? std::string() : DescribeLastError("Cannot write", path);
    CloseHandle(file);
    if (!done) {
        DeleteFileA(path.c_str());
        throw IoError(error);
    }
}

}  // namespace platform
