/*
 * Implements the file and folder routines with POSIX calls, where a move is a plain rename and is
 * durable only once the folder holding it is flushed. ReplaceFile renames and then flushes, while
 * MoveReplacing leaves that to a later FlushFolder or FlushFolders, which groups folders by file
 * system so one whole flush covers many.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "platform/WholeFlush.h"

namespace platform {

const char PathSeparator = '/';

std::string CurrentDirectory() {
    std::vector<char> buffer(4096);
    // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles from 4096
    // until the path fits; any other error throws.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            throw IoError(DescribeLastError("cannot read the current folder", "."));
        buffer.resize(buffer.size() * 2);
    }
    std::string path(buffer.data());
    // The root stays "/"; only a longer path loses a trailing separator.
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void SetCurrentDirectory(const std::string& path) {
    if (chdir(path.c_str()) != 0)
        throw IoError(DescribeLastError("cannot enter the folder", path));
}

bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void ForceDirectories(const std::string& path) {
    std::string folder = path;
    // Trailing separators go but a lone "/" stays, so "a/b//" becomes "a/b"; the parents are then
    // made first, by recursion.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || DirectoryExists(folder))
        return;
    const std::string parent = ParentDirectory(folder);
    if (!parent.empty())
        ForceDirectories(parent);
    // EEXIST is no failure when a folder stands there now, as when one was made between the check
    // above and here.
    if (mkdir(folder.c_str(), 0777) != 0 && !(errno == EEXIST && DirectoryExists(folder)))
        throw IoError(DescribeLastError("cannot create the folder", folder));
}

std::string ParentDirectory(const std::string& path) {
    // Only '/' counts: "a/b/c" gives "a/b", while "/a" and "a" both give "".
    const size_t last = path.find_last_of('/');
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

bool CopyFileOverwrite(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info;
    if (fstat(in, &info) != 0) {
        close(in);
        return false;
    }
    // Truncating the target would empty the source when both are the same file.
    struct stat target;
    if (stat(to.c_str(), &target) == 0 && target.st_dev == info.st_dev && target.st_ino == info.st_ino) {
        close(in);
        return false;
    }
    // The source's permission bits apply only when the target is created; an existing target keeps
    // its own mode.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0) {
        close(in);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        // A got of 0 is the end of the source and means success; a negative got other than EINTR
        // is a failure.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // write may take less than asked, so the rest of the chunk is offered again until done
        // reaches got.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok)
            break;
    }
    close(in);
    // A failing close of the target counts as a failed copy, since write errors can be reported
    // only there.
    if (close(out) != 0)
        ok = false;
    return ok;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

void MoveReplacing(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) != 0)
        throw IoError(DescribeLastError("cannot move " + from + " to", to));
}

void FlushFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw IoError(DescribeLastError("cannot open the folder", folder));
    const int rc = fsync(fd);
    // errno is kept before close, which may change it.
    const int error = errno;
    close(fd);
    // Some file systems cannot flush a folder; they keep no separate record to lose.
    if (rc != 0 && error != EINVAL && error != ENOTSUP) {
        errno = error;
        throw IoError(DescribeLastError("cannot flush to disk the folder", folder));
    }
}

void FlushFolders(const std::vector<std::string>& folders) {
    std::exception_ptr failure;
    // Only the first exception is kept; every folder is still tried, and that exception is
    // rethrown at the end.
    const auto fail = [&failure] {
        if (!failure)
            failure = std::current_exception();
    };
    // The folders one flush of their file system covers, open, by file system; the others are
    // flushed each on its own.
    std::map<dev_t, std::vector<std::pair<int, std::string>>> shared;
    for (const std::string& folder : folders) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dev_t device = 0;
        // Folders that one whole flush of their file system covers stay open until their group is
        // flushed; the rest are flushed here at once.
        if (fd >= 0 && WholeFlushCovers(fd, device)) {
            shared[device].emplace_back(fd, folder);
            continue;
        }
        if (fd >= 0)
            close(fd);
        try {
            FlushFolder(folder);
        } catch (...) {
            fail();
        }
    }
    for (const auto& entry : shared) {
        // One flush per file system, through the first folder's descriptor, serves the whole
        // group; every descriptor is closed either way.
        const bool flushed = FlushWholeFileSystem(entry.second.front().first);
        for (const auto& [fd, folder] : entry.second) {
            close(fd);
            if (flushed)
                continue;
            // Perhaps for another program's file: each folder then tells its own.
            try {
                FlushFolder(folder);
            } catch (...) {
                fail();
            }
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

bool FlushesTogether(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    dev_t device = 0;
    const bool together = WholeFlushCovers(fd, device);
    close(fd);
    return together;
}

void ReplaceFile(const std::string& from, const std::string& to) {
    MoveReplacing(from, to);
    // The rename lives in the folder: until the folder is on the disk, a power cut can bring
    // back the old name.
    const std::string parent = ParentDirectory(to);
    // ParentDirectory gives "" both for "/x", which lies in "/", and for "x", which lies in the
    // current folder ".".
    FlushFolder(parent.empty() ? (to.front() == '/' ? "/" : ".") : parent);
}

std::string LocalPath(const std::string& listPath) {
    std::string path = listPath;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string WindowsDirectory() { return std::string(); }

void ReplaceFileKeepingAttributes(const std::string& from, const std::string& to) {
    struct stat info;
    if (stat(to.c_str(), &info) != 0)
        throw IoError(DescribeLastError("cannot read the attributes of", to));
    // 07777 keeps the setuid, setgid and sticky bits along with the permissions, and they are set
    // before the rename, so the file appears under to already carrying them.
    if (chmod(from.c_str(), info.st_mode & 07777) != 0)
        throw IoError(DescribeLastError("cannot set the attributes of", from));
    if (rename(from.c_str(), to.c_str()) != 0)
        throw IoError(DescribeLastError("cannot move " + from + " to", to));
    // The rename is durable only once the folder holding it is.
    const std::string parent = ParentDirectory(to);
    const int folder = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

}  // namespace platform
