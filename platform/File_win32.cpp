#include "platform/File.h"

#include <windows.h>

#include "platform/Error.h"

namespace platform {

namespace {
HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
const intptr_t Closed = -1;  // INVALID_HANDLE_VALUE
}  // namespace

File::File(const std::string& path, Mode mode) : path_(path), handle_(Closed) {
    const DWORD access = mode == Mode::ReadDenyWrite ? GENERIC_READ : GENERIC_WRITE;
    const DWORD disposition = mode == Mode::CreateTruncate ? CREATE_ALWAYS : OPEN_EXISTING;
    HANDLE handle = CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw IoError(DescribeLastError("cannot open", path));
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
        if (!WriteFile(AsHandle(handle_), bytes, chunk, &put, nullptr) || put == 0)
            throw IoError(DescribeLastError("cannot write", path_));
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

void File::Close() {
    if (handle_ == Closed)
        return;
    HANDLE handle = AsHandle(handle_);
    handle_ = Closed;
    if (!CloseHandle(handle))
        throw IoError(DescribeLastError("cannot close", path_));
}

void File::Sync() {
    if (!FlushFileBuffers(AsHandle(handle_)))
        throw IoError(DescribeLastError("cannot flush to disk", path_));
}

bool File::IsOpen() const { return handle_ != Closed; }

}  // namespace platform
