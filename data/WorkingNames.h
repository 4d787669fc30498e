#pragma once
// Names the launcher keeps for its own files in a game folder. They are reserved: no update list
// may carry one (the names rule refuses it, in any letter case, as Windows folders compare
// names), and the publisher refuses a source client holding one, so a listed file never meets
// a file of the run's own. A new name is one more line in the lists below.
#include <string>

// An unpacked file until it is complete and replaces its target: target + WorkSuffix. Every
// working file of the run's own (the state's, the log's) is named so too.
inline constexpr char WorkSuffix[] = ".torvane-part";
// Beside a partial archive: the server's validator (ETag or Last-Modified) and the listed size,
// so the next run can resume the archive where it broke off.
inline constexpr char ResumeSuffix[] = ".torvane-resume";
// Beside a system file the run changes (the hosts file): the file as it was.
inline constexpr char BackupSuffix[] = ".torvane-backup";

// The run's own files at the top of the game folder, and what each is.
struct OwnFile {
    const char* Name;
    const char* What;
};
inline constexpr OwnFile OwnFiles[] = {
    {"files.lst", "the update list itself"},
    {"files.lst.bz2", "the update list itself"},
    {"files.lst.bz2.minisig", "the update list's signature"},
    {"torvane.state", "the launcher's record of the list revision it accepted"},
    {"torvane.files", "the launcher's table of the list it last applied"},
    {"torvane.lock", "the launcher's lock on the game folder"},
    {"torvane.log", "the launcher's log"},
    {"Update.bat", "the batch file of the launcher's self-update"},
};

// Endings of working names, in any folder.
inline constexpr const char* WorkingSuffixes[] = {WorkSuffix, ResumeSuffix, BackupSuffix};
// The beginning of every name the launcher or its publisher may make for itself, in any folder.
inline constexpr char ReservedPrefix[] = ".torvane-";
