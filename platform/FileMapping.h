#pragma once
// A read-only mapping of a whole file, looked at through one bounded view at a time, so a file
// larger than the address space can still be read whole. Opened for sequential reading, sharing
// read and write with other processes. Closed (view, mapping, file) when the object goes away.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ReadOnlyFile.h"

namespace platform {

class FileMapping {
public:
    // View offsets must be multiples of this (the Windows allocation granularity, and a
    // multiple of every page size in use).
    static constexpr uint64_t ViewAlignment = 64 * 1024;

    // IoError naming the file when it cannot be opened or mapped. An empty file opens but
    // has nothing to view.
    explicit FileMapping(const std::string& path);
    ~FileMapping();
    FileMapping(FileMapping&& other) noexcept;
    FileMapping& operator=(FileMapping&& other) noexcept;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    uint64_t Size() const { return file_.Size(); }

    // Maps length bytes from offset (a multiple of ViewAlignment, inside the file) and returns
    // them; the previous view is released first. Valid until the next View or Unmap.
    const uint8_t* View(uint64_t offset, size_t length);
    void Unmap();

    const std::string& Path() const { return file_.Path(); }

private:
    // The view and the mapping object; the file goes with file_, after them.
    void Release() noexcept;

    ReadOnlyFile file_;
    intptr_t mapping_ = 0;  // HANDLE of the mapping object (Windows only); 0 when none
    void* view_ = nullptr;
    size_t viewLength_ = 0;
};

}  // namespace platform
