#include "platform/FileMapping.h"

#include <windows.h>

#include <utility>

#include "platform/Error.h"

namespace platform {

FileMapping::FileMapping(const std::string& path) : path_(path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw IoError(DescribeLastError("cannot open", path));
    file_ = reinterpret_cast<intptr_t>(file);
    // A pipe or a device opens as well as a file does, but has no contents to fingerprint.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        Release();
        throw IoError("cannot map " + path + " (not a file)");
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        const std::string message = DescribeLastError("cannot read the size of", path);
        Release();
        throw IoError(message);
    }
    size_ = static_cast<uint64_t>(size.QuadPart);
    // An empty file cannot be mapped; it simply has nothing to view.
    if (size_ == 0)
        return;
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        const std::string message = DescribeLastError("cannot map", path);
        Release();
        throw IoError(message);
    }
    mapping_ = reinterpret_cast<intptr_t>(mapping);
}

FileMapping::~FileMapping() { Release(); }

FileMapping::FileMapping(FileMapping&& other) noexcept
    : path_(std::move(other.path_)), size_(other.size_), file_(other.file_), mapping_(other.mapping_),
      view_(other.view_), viewLength_(other.viewLength_) {
    other.file_ = -1;
    other.mapping_ = 0;
    other.view_ = nullptr;
    other.viewLength_ = 0;
}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
    if (this != &other) {
        Release();
        path_ = std::move(other.path_);
        size_ = other.size_;
        file_ = other.file_;
        mapping_ = other.mapping_;
        view_ = other.view_;
        viewLength_ = other.viewLength_;
        other.file_ = -1;
        other.mapping_ = 0;
        other.view_ = nullptr;
        other.viewLength_ = 0;
    }
    return *this;
}

const uint8_t* FileMapping::View(uint64_t offset, size_t length) {
    Unmap();
    if (mapping_ == 0 || length == 0 || offset % ViewAlignment != 0 || offset > size_ || length > size_ - offset)
        throw IoError("cannot map a view of " + path_ + " (outside the file)");
    void* view = MapViewOfFile(reinterpret_cast<HANDLE>(mapping_), FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                               static_cast<DWORD>(offset & 0xFFFFFFFFu), length);
    if (view == nullptr)
        throw IoError(DescribeLastError("cannot map a view of", path_));
    view_ = view;
    viewLength_ = length;
    return static_cast<const uint8_t*>(view);
}

void FileMapping::Unmap() {
    if (view_ != nullptr) {
        UnmapViewOfFile(view_);
        view_ = nullptr;
        viewLength_ = 0;
    }
}

// View, mapping, file: the reverse of the order they were made in.
void FileMapping::Release() noexcept {
    Unmap();
    if (mapping_ != 0) {
        CloseHandle(reinterpret_cast<HANDLE>(mapping_));
        mapping_ = 0;
    }
    if (file_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(file_));
        file_ = -1;
    }
}

}  // namespace platform
