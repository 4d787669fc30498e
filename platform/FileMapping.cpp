/*
 * Owns a file together with its mapping handle and view; moving hands all of them over and leaves
 * the source with a zero handle, null view and zero length.
 */
#include "platform/FileMapping.h"

#include <utility>

namespace platform {

FileMapping::~FileMapping() { Release(); }

FileMapping::FileMapping(FileMapping&& other) noexcept
    : file_(std::move(other.file_)), mapping_(std::exchange(other.mapping_, 0)),
      view_(std::exchange(other.view_, nullptr)), viewLength_(std::exchange(other.viewLength_, 0)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
    if (this != &other) {
        // The target's own mapping goes before it takes the other's; the self check keeps a
        // self-move from releasing what it holds.
        Release();
        file_ = std::move(other.file_);
        mapping_ = std::exchange(other.mapping_, 0);
        view_ = std::exchange(other.view_, nullptr);
        viewLength_ = std::exchange(other.viewLength_, 0);
    }
    return *this;
}

}  // namespace platform
