#pragma once
// Starting other programs.
#include <string>

namespace platform {

// Starts the program (or batch file) at path, shown normally, without waiting for it and
// without arguments. The path is passed quoted, so blanks in it cannot make it name another
// program. false when the system refused to start it.
bool StartProgram(const std::string& path);

// Like StartProgram, but in the program's own folder and with no window of its own: a batch
// file runs without a console window showing. false when the system refused to start it.
bool StartHidden(const std::string& path);

// The id of this process, by which a batch can stop this process and no other of the same name.
unsigned long CurrentProcessId();

// The folder part of a program path, up to and including its last folder separator (on
// Windows "\", "/" or the colon of a drive: "C:prog.exe" is in "C:"); "" for a bare name.
std::string ProgramFolder(const std::string& path);

}  // namespace platform
