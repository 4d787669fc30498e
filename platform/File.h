#pragma once
// An open file, owned: closed when the object goes away. Errors raise IoError naming the path.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace platform {

class File {
public:
    // The run's own files (ReadOwn, Append) must be regular files at the name itself: a link
    // there is never followed and a pipe or device is refused at once (opening one could wait
    // for ever). A file is made new (CreateTruncate) in place of whatever was at the name, a
    // link removed and never written through.
    enum class Mode {
        ReadDenyWrite,   // existing file, read only, other processes may read but not write
        CreateTruncate,  // a new file in place of whatever was at path, write only
        Append,          // existing regular file of the run's own, write only, from its end on; others may read
        ReadOwn,         // existing regular file of the run's own, read only; others may read
    };

    File(const std::string& path, Mode mode);
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Up to count bytes; 0 at the end of the file.
    size_t Read(void* buffer, size_t count);
    // All of count bytes, or IoError.
    void Write(const void* data, size_t count);
    uint64_t Size() const;
    // Reading goes on from offset bytes into the file.
    void Seek(uint64_t offset);
    uint64_t Position() const;
    // Makes what was written durable (on the disk, not only in the cache); IoError otherwise.
    void Sync();
    // Sync for every one of files, waiting for the disk once for them all where the system
    // can, not once per file. For each file in turn: what its Sync would have raised, or null
    // once it is on the disk. A failure of one leaves the others durable.
    static std::vector<std::exception_ptr> SyncAll(const std::vector<File*>& files);
    void Close();  // releases early; errors of a final flush raise IoError
    bool IsOpen() const;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    intptr_t handle_;  // HANDLE or file descriptor; -1 when closed
    uint64_t position_ = 0;
};

}  // namespace platform
