/*
 * Lists a folder tree on Windows with FindFirstFileA and FindNextFileA, depth first, handing each
 * entry to visit before its contents. FindHandle opens a search for everything in one folder with
 * the first entry already filled in. The loop therefore handles data before it asks for the next
 * entry, and the handle closes on every exit, thrown or not. Types and sizes come from the find
 * data alone, with no extra call per entry. Relative keeps "/" while the paths given to the system
 * use backslashes.
 */
#include "platform/FolderWalk.h"

#include <windows.h>

#include "platform/Error.h"

namespace platform {

namespace {

class FindHandle {
public:
    FindHandle(const std::string& folder, WIN32_FIND_DATAA& first)
        : handle_(FindFirstFileA((folder + "\\*").c_str(), &first)) {
        if (handle_ == INVALID_HANDLE_VALUE)
            throw IoError(DescribeLastError("cannot read the folder", folder));
    }
    ~FindHandle() { FindClose(handle_); }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

void Walk(const std::string& root, const std::string& relative,
          const std::function<bool(const FolderEntry&)>& visit) {
    std::string folderPath = relative.empty() ? root : root + "\\" + relative;
    // root and relative may hold "/"; only the path handed to the system is converted.
    for (char& c : folderPath)
        if (c == '/')
            c = '\\';
    WIN32_FIND_DATAA data{};
    FindHandle find(folderPath, data);
    for (;;) {
        // On the first pass this is the entry that FindFirstFileA already filled in.
        const std::string name = data.cFileName;
        if (name != "." && name != "..") {
            FolderEntry entry;
            entry.Relative = relative.empty() ? name : relative + "/" + name;
            entry.IsFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // Anything that is neither a folder nor a device counts as a plain file.
            entry.IsRegular = !entry.IsFolder && !(data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
            if (entry.IsRegular)
                entry.Size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            // Junctions and folder links are not entered, as on the other systems.
            const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (visit(entry) && entry.IsFolder && !link)
                Walk(root, entry.Relative, visit);
        }
        // Running out of entries is the normal end; any other failure of FindNextFileA throws,
        // naming the folder.
        if (!FindNextFileA(find.Get(), &data)) {
            if (GetLastError() == ERROR_NO_MORE_FILES)
                return;
            throw IoError(DescribeLastError("cannot read the folder", folderPath));
        }
    }
}

}  // namespace

void WalkFolder(const std::string& root, const std::function<bool(const FolderEntry&)>& visit) {
    Walk(root, "", visit);
}

}  // namespace platform
