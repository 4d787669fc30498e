/*
 * Maps read-only views of a file with mmap, which needs no separate mapping object. The
 * constructor only opens the file, each View drops the previous view before mapping the next one,
 * and Release only unmaps, leaving the descriptor to file_.
 */
#include "platform/FileMapping.h"

#include <sys/mman.h>

#include "platform/Error.h"

namespace platform {

FileMapping::FileMapping(const std::string& path) : file_(path, "map") {}

const uint8_t* FileMapping::View(uint64_t offset, size_t length) {
    Unmap();
    const uint64_t size = file_.Size();
    // Testing length > size - offset cannot wrap: with size 100000 and offset 65536, a length of
    // 40000 is refused because 40000 > 34464.
    if (!file_.IsOpen() || length == 0 || offset % ViewAlignment != 0 || offset > size || length > size - offset)
        throw IoError("cannot map a view of " + file_.Path() + " (outside the file)");
    // Filling the page tables up front is cheaper than one fault per page for a file in cache.
    void* view = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, static_cast<int>(file_.Native()),
                      static_cast<off_t>(offset));
    if (view == MAP_FAILED)
        throw IoError(DescribeLastError("cannot map a view of", file_.Path()));
    madvise(view, length, MADV_SEQUENTIAL);
    view_ = view;
    viewLength_ = length;
    return static_cast<const uint8_t*>(view);
}

void FileMapping::Unmap() {
    if (view_ != nullptr) {
        munmap(view_, viewLength_);
        view_ = nullptr;
        viewLength_ = 0;
    }
}

void FileMapping::Release() noexcept { Unmap(); }

}  // namespace platform
