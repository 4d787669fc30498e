/*
 * Reads a file in order with read(2), trying again when a signal interrupts the call and raising
 * IoError on any other failure.
 */
#include "platform/SequentialFile.h"

#include <errno.h>
#include <unistd.h>

#include "platform/Error.h"

namespace platform {

size_t SequentialFile::Read(void* buffer, size_t count) {
    if (!file_.IsOpen())
        throw IoError("cannot read a closed file: " + file_.Path());
    for (;;) {
        const ssize_t got = read(static_cast<int>(file_.Native()), buffer, count);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR)
            throw IoError(DescribeLastError("cannot read", file_.Path()));
    }
}

}  // namespace platform
