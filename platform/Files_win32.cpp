#include "platform/Files.h"

#include <windows.h>

#include <vector>

#include "platform/Error.h"

// The routines of Files.h carry these names too.
#undef SetCurrentDirectory
#undef ReplaceFile

namespace platform {

const char PathSeparator = '\\';

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

std::string CurrentDirectory() {
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0)
            throw IoError(DescribeLastError("cannot read the current folder", "."));
        if (length < buffer.size()) {
            std::string path(buffer.data(), length);
            // "C:\" keeps its separator: "C:" would mean the current folder of drive C.
            if (path.size() > 3 && IsSeparator(path.back()))
                path.pop_back();
            return path;
        }
        buffer.resize(length + 1);
    }
}

void SetCurrentDirectory(const std::string& path) {
    if (!::SetCurrentDirectoryA(path.c_str()))
        throw IoError(DescribeLastError("cannot enter the folder", path));
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void ForceDirectories(const std::string& path) {
    std::string folder = path;
    while (!folder.empty() && IsSeparator(folder.back()))
        folder.pop_back();
    // A drive ("C:") or an empty path is there already.
    if (folder.empty() || (folder.size() == 2 && folder[1] == ':') || DirectoryExists(folder))
        return;
    const std::string parent = ParentDirectory(folder);
    if (!parent.empty())
        ForceDirectories(parent);
    if (!CreateDirectoryA(folder.c_str(), nullptr) &&
        !(GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(folder)))
        throw IoError(DescribeLastError("cannot create the folder", folder));
}

std::string ParentDirectory(const std::string& path) {
    const size_t last = path.find_last_of("\\/");
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

bool CopyFileOverwrite(const std::string& from, const std::string& to) {
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

void ReplaceFile(const std::string& from, const std::string& to) {
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw IoError(DescribeLastError("cannot move " + from + " to", to));
}

void MoveReplacing(const std::string& from, const std::string& to) { ReplaceFile(from, to); }

void FlushFolder(const std::string&) {}
void FlushFolders(const std::vector<std::string>&) {}
bool FlushesTogether(const std::string&) { return false; }

void SetCurrentDirectoryA(const std::string& path) { SetCurrentDirectory(path); }
void ReplaceFileA(const std::string& from, const std::string& to) { ReplaceFile(from, to); }

std::string LocalPath(const std::string& listPath) { return listPath; }

std::string WindowsDirectory() {
    char buffer[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    return std::string(buffer, length);
}

void ReplaceFileKeepingAttributes(const std::string& from, const std::string& to) {
    const DWORD attributes = GetFileAttributesA(to.c_str());
    // ReplaceFile carries the replaced file's attributes, security and streams over.
    if (!::ReplaceFileA(to.c_str(), from.c_str(), nullptr, REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS,
                        nullptr, nullptr)) {
        const DWORD failure = GetLastError();
        // Some file systems cannot, and ReplaceFile may fail after the old file went away.
        // Either way the new file is still there under its own name: move it into place.
        if (GetFileAttributesA(from.c_str()) == INVALID_FILE_ATTRIBUTES) {
            SetLastError(failure);
            throw IoError(DescribeLastError("cannot replace " + to + " with", from));
        }
        if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw IoError(DescribeLastError("cannot move " + from + " to", to));
    }
    // After a move, or where ReplaceFile does not carry them over, the old ones are put back.
    if (attributes != INVALID_FILE_ATTRIBUTES && GetFileAttributesA(to.c_str()) != attributes &&
        !SetFileAttributesA(to.c_str(), attributes))
        throw IoError(DescribeLastError("cannot set the attributes of", to));
}

}  // namespace platform
