#pragma once
// Files and folders. Paths are 8-bit strings in the system code page.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// '\\' on Windows, '/' elsewhere.
extern const char PathSeparator;

// The process's current directory, without a trailing separator.
std::string CurrentDirectory();
// Throws IoError naming the folder when it cannot be entered.
void SetCurrentDirectory(const std::string& path);

bool FileExists(const std::string& path);       // a file, not a folder
bool DirectoryExists(const std::string& path);

// Creates the folder and every missing parent; throws IoError when one cannot be made.
void ForceDirectories(const std::string& path);
// Everything up to the last separator (either kind on Windows), without it; "" when none.
std::string ParentDirectory(const std::string& path);

// Copies, overwriting an older copy; false when it failed.
bool CopyFileOverwrite(const std::string& from, const std::string& to);
// false when the file could not be removed (or did not exist).
bool RemoveFile(const std::string& path);
// Moves from over to in one step, replacing to; the move itself is on the disk when it returns.
// Throws IoError.
void ReplaceFile(const std::string& from, const std::string& to);
// The same, but the folder's record of the move may still be on its way to the disk until
// FlushFolder of to's folder (a power cut before that can bring back the old file whole).
// Windows writes the move through at once. Throws IoError.
void MoveReplacing(const std::string& from, const std::string& to);
// Puts a folder's records of names on the disk; nothing to do where moves write through.
// Throws IoError.
void FlushFolder(const std::string& folder);
// FlushFolder for every one of folders, waiting for the disk once for them all where the system
// can. Throws IoError naming the first that failed, once every one was tried.
void FlushFolders(const std::vector<std::string>& folders);
// Whether one flush of the file system that holds folder puts every file there on the disk:
// File::SyncAll then waits for the disk once for a whole batch, however large, rather than
// once for each file.
bool FlushesTogether(const std::string& folder);

// Turns a path of the update list ("system\\l2.exe") into a local relative path.
std::string LocalPath(const std::string& listPath);

// The Windows folder; empty when the system has none (every system but Windows).
std::string WindowsDirectory();

#ifdef _WIN32
// windows.h turns SetCurrentDirectory and ReplaceFile into their "A" names in files that include
// it; these make the calls there reach the routines above all the same.
void SetCurrentDirectoryA(const std::string& path);
void ReplaceFileA(const std::string& from, const std::string& to);
#endif

// Replaces the existing file to with from in one step, keeping what the system keeps about to
// besides its contents (Windows: its attributes; elsewhere: its permission bits), and with the
// replacement on the disk when it returns. A system file edited in place keeps its look this way.
// Throws IoError naming both.
void ReplaceFileKeepingAttributes(const std::string& from, const std::string& to);

}  // namespace platform
