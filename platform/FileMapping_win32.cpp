#include "platform/FileMapping.h"

#include <windows.h>

#include "platform/Error.h"

namespace platform {

FileMapping::FileMapping(const std::string& path) : file_(path, "map") {
    // An empty file cannot be mapped; it simply has nothing to view.
    if (file_.Size() == 0)
        return;
    // Nothing to undo on a throw: file_ is a member already made, and closes itself.
    HANDLE file = reinterpret_cast<HANDLE>(file_.Native());
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr)
        throw IoError(DescribeLastError("cannot map", path));
    mapping_ = reinterpret_cast<intptr_t>(mapping);
}

const uint8_t* FileMapping::View(uint64_t offset, size_t length) {
    Unmap();
    const uint64_t size = file_.Size();
    if (mapping_ == 0 || length == 0 || offset % ViewAlignment != 0 || offset > size || length > size - offset)
        throw IoError("cannot map a view of " + file_.Path() + " (outside the file)");
    void* view = MapViewOfFile(reinterpret_cast<HANDLE>(mapping_), FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                               static_cast<DWORD>(offset & 0xFFFFFFFFu), length);
    if (view == nullptr)
        throw IoError(DescribeLastError("cannot map a view of", file_.Path()));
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

// The view, then the mapping: the reverse of the order they were made in (the file goes last,
// with file_).
void FileMapping::Release() noexcept {
    Unmap();
    if (mapping_ != 0) {
        CloseHandle(reinterpret_cast<HANDLE>(mapping_));
        mapping_ = 0;
    }
}

}  // namespace platform
