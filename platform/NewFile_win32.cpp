#include "platform/NewFile.h"

#include <windows.h>

#include "platform/Error.h"

namespace platform {

void WriteNewFile(const std::string& path, const std::string& contents, bool /*ownerOnly*/) {
    // A new file takes the folder's inherited access rules: a user's own folders are theirs.
    // CREATE_NEW fails on anything already there, a link included, so nothing is written through one.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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

EntryKind KindOfEntry(const std::string& path) {
    // Opened for no access at all, only to be looked at: the link itself, a folder, or a device
    // such as NUL, which a file name may reach on Windows.
    const HANDLE entry = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (entry == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return EntryKind::Missing;
        throw IoError(DescribeLastError("Cannot look at", path));
    }
    EntryKind kind = EntryKind::Other;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(entry) == FILE_TYPE_DISK && GetFileInformationByHandle(entry, &info)) {
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            kind = EntryKind::SymbolicLink;
        else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            kind = EntryKind::RegularFile;
    }
    CloseHandle(entry);
    return kind;
}

}  // namespace platform
