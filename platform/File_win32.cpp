#include "platform/File.h"

#include <windows.h>

#include "platform/Error.h"
#include "platform/FileFaults.h"

namespace platform {

namespace {
HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
const intptr_t Closed = -1;  // INVALID_HANDLE_VALUE

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr DWORD DiskQuotaExceeded = 1295;

// The disk itself refused: full, over quota, write protected or failing.
bool LocalWriteFailure(DWORD code) {
    switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case DiskQuotaExceeded:
    case ERROR_WRITE_PROTECT:
    case ERROR_WRITE_FAULT:
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_FILE_TOO_LARGE:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void ThrowWriteError(const std::string& what, const std::string& path) {
    const DWORD code = GetLastError();
    const std::string text = DescribeLastError(what, path);
    if (LocalWriteFailure(code))
        throw LocalWriteError(text + ": the local disk refused the write",
                              code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == DiskQuotaExceeded);
    throw IoError(text);
}

// Removes the file, link or junction at path; nothing when there is none. DeleteFile and
// RemoveDirectory both remove a reparse point itself, never its target.
void RemoveEntry(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    const bool junction = (attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY && !junction)
        return;  // a folder stays; creating the file then fails naming it
    if (!(junction ? RemoveDirectoryA(path.c_str()) : DeleteFileA(path.c_str())) && GetLastError() != ERROR_FILE_NOT_FOUND)
        throw IoError(DescribeLastError("cannot remove what is in the way of", path));
}
}  // namespace

File::File(const std::string& path, Mode mode) : path_(path), handle_(Closed) {
    const bool reading = mode == Mode::ReadDenyWrite || mode == Mode::ReadOwn;
    const bool own = mode == Mode::Append || mode == Mode::ReadOwn;
    const DWORD access = reading ? GENERIC_READ : GENERIC_WRITE;
    const DWORD disposition = mode == Mode::CreateTruncate ? CREATE_NEW : OPEN_EXISTING;
    // The run's own files and new ones are opened as the name itself: a reparse point there is
    // not followed but looked at, and refused.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (mode == Mode::ReadDenyWrite ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
    // A new file: whatever is at the name goes first (a link or junction itself, never what it
    // points to), and the name must still be free when the file is made. The name is looked at
    // only when it is taken: a look for a name that is not there reads the whole folder under
    // Wine, and most new files' names are free.
    if (handle == INVALID_HANDLE_VALUE && mode == Mode::CreateTruncate && GetLastError() != ERROR_PATH_NOT_FOUND) {
        RemoveEntry(path);
        handle = CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE)
        throw IoError(DescribeLastError("cannot open", path));
    if (own) {
        BY_HANDLE_FILE_INFORMATION info;
        const bool regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
                             !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
        if (!regular) {
            CloseHandle(handle);
            throw IoError(path + " is not a regular file (a link, a device or a folder); remove it");
        }
    }
    if (mode == Mode::Append) {
        LARGE_INTEGER end{};
        if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &end, FILE_END)) {
            const IoError error(DescribeLastError("cannot move to the end of", path));
            CloseHandle(handle);
            throw error;
        }
        position_ = static_cast<uint64_t>(end.QuadPart);
    }
    handle_ = reinterpret_cast<intptr_t>(handle);
}

File::~File() {
    if (handle_ != Closed)
        CloseHandle(AsHandle(handle_));
}

File::File(File&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_), position_(other.position_) {
    other.handle_ = Closed;
    other.position_ = 0;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (handle_ != Closed)
            CloseHandle(AsHandle(handle_));
        path_ = std::move(other.path_);
        handle_ = other.handle_;
        position_ = other.position_;
        other.handle_ = Closed;
        other.position_ = 0;
    }
    return *this;
}

size_t File::Read(void* buffer, size_t count) {
    if (handle_ == Closed)
        throw IoError("cannot read a closed file: " + path_);
    // ReadFile takes 32-bit counts.
    const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), buffer, chunk, &got, nullptr))
        throw IoError(DescribeLastError("cannot read", path_));
    position_ += got;
    return got;
}

void File::Write(const void* data, size_t count) {
    if (handle_ == Closed)
        throw IoError("cannot write a closed file: " + path_);
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD put = 0;
        if (testing::WriteFaultDue(path_, position_, chunk)) {
            SetLastError(ERROR_DISK_FULL);
            ThrowWriteError("cannot write", path_);
        }
        if (!WriteFile(AsHandle(handle_), bytes, chunk, &put, nullptr))
            ThrowWriteError("cannot write", path_);
        if (put == 0) {
            SetLastError(ERROR_DISK_FULL);  // nothing taken and no error: no room left
            ThrowWriteError("cannot write", path_);
        }
        bytes += put;
        count -= put;
        position_ += put;
    }
}

uint64_t File::Size() const {
    LARGE_INTEGER size;
    if (handle_ == Closed || !GetFileSizeEx(AsHandle(handle_), &size))
        throw IoError(DescribeLastError("cannot read the size of", path_));
    return static_cast<uint64_t>(size.QuadPart);
}

uint64_t File::Position() const { return position_; }

void File::Seek(uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (handle_ == Closed || !SetFilePointerEx(AsHandle(handle_), to, nullptr, FILE_BEGIN))
        throw IoError(DescribeLastError("cannot move within", path_));
    position_ = offset;
}

void File::Close() {
    if (handle_ == Closed)
        return;
    HANDLE handle = AsHandle(handle_);
    handle_ = Closed;
    if (!CloseHandle(handle))
        ThrowWriteError("cannot close", path_);
}

void File::Sync() {
    if (testing::FlushFaultDue(path_))
        SetLastError(ERROR_IO_DEVICE);
    else if (FlushFileBuffers(AsHandle(handle_)))
        return;
    ThrowWriteError("cannot flush to disk", path_);
}

// Windows flushes a file system as a whole only for administrators: each file on its own.
std::vector<std::exception_ptr> File::SyncAll(const std::vector<File*>& files) {
    std::vector<std::exception_ptr> failures(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        try {
            files[i]->Sync();
        } catch (...) {
            failures[i] = std::current_exception();
        }
    }
    return failures;
}

bool File::IsOpen() const { return handle_ != Closed; }

}  // namespace platform
