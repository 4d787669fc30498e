/*
 * Lists a folder tree on POSIX systems with opendir and readdir, depth first, handing each entry
 * to visit before anything below it. Each level of the recursion holds its own OpenFolder, so an
 * exception from visit or from a failed read closes every open folder on the way out. Each entry
 * is classified with lstat and then, for a link, with stat of its target. A link to a folder is
 * therefore reported as a folder but is never descended into.
 */
#include "platform/FolderWalk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/Error.h"

namespace platform {

namespace {

class OpenFolder {
public:
    explicit OpenFolder(const std::string& path) : folder_(opendir(path.c_str())) {
        if (!folder_)
            throw IoError(DescribeLastError("cannot read the folder", path));
    }
    ~OpenFolder() { closedir(folder_); }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    DIR* Get() const { return folder_; }

private:
    DIR* folder_;
};

void Walk(const std::string& root, const std::string& relative,
          const std::function<bool(const FolderEntry&)>& visit) {
    const std::string folderPath = relative.empty() ? root : root + "/" + relative;
    OpenFolder folder(folderPath);
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared just before
        // the call, tells the two apart.
        errno = 0;
        const dirent* item = readdir(folder.Get());
        if (!item) {
            if (errno != 0)
                throw IoError(DescribeLastError("cannot read the folder", folderPath));
            return;
        }
        const std::string name = item->d_name;
        // Without this skip, the walk would recurse into the folder itself and its parent without
        // end.
        if (name == "." || name == "..")
            continue;
        FolderEntry entry;
        entry.Relative = relative.empty() ? name : relative + "/" + name;
        const std::string path = root + "/" + entry.Relative;
        struct stat info {};
        // lstat describes the link itself; a stat that fails on a dangling link leaves info
        // describing the link.
        if (lstat(path.c_str(), &info) != 0)
            throw IoError(DescribeLastError("cannot read", path));
        const bool isLink = S_ISLNK(info.st_mode);
        // What a link points to; a dangling one stays a link, neither folder nor plain file.
        struct stat target {};
        if (isLink && stat(path.c_str(), &target) == 0)
            info = target;
        entry.IsFolder = S_ISDIR(info.st_mode);
        entry.IsRegular = S_ISREG(info.st_mode);
        // st_size is only reported for plain files; folders, devices and dangling links keep 0.
        entry.Size = entry.IsRegular ? static_cast<uint64_t>(info.st_size) : 0;
        // visit runs first for every entry, because of the short circuit. The walk descends only
        // when visit agrees and the entry is a real folder, so a link that loops back is never
        // followed.
        if (visit(entry) && entry.IsFolder && !isLink)
            Walk(root, entry.Relative, visit);
    }
}

}  // namespace

void WalkFolder(const std::string& root, const std::function<bool(const FolderEntry&)>& visit) {
    // An empty relative path stands for the root, which is itself never passed to visit.
    Walk(root, "", visit);
}

}  // namespace platform
