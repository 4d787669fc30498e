#pragma once
// Small routines shared by the list reader, the worker and the windows.
#include <cstdint>
#include <string>
#include <vector>

using TStringList = std::vector<std::string>;

// The fields of text between any of the delimiter characters, last field first;
// empty fields are dropped.
TStringList SplitFields(const std::string& text, const std::string& delimiters);

// Every occurrence of oldText replaced, left to right; inserted text is not scanned again.
std::string ReplaceAll(const std::string& text, const std::string& oldText, const std::string& newText);

// 1-based position of the first occurrence of pattern at or after start; 0 when none.
int FindText(int start, const std::string& text, const std::string& pattern);

// Enters the program's folder and starts it; IoError when the folder cannot be entered. false
// when the system refused to start the program: the current folder is then as it was.
bool RunProgram(const std::string& path);

// Removes a folder with everything in it; true when that worked. A missing folder is left alone.
bool DeleteFolder(const std::string& path);

// Writes "Update.bat" in the current folder: stop the running updater (the process processId),
// swap in Name + ".New", start it, remove the batch.
void WriteUpdateBatch(const std::string& name, unsigned long processId);

// Decimal text to a 32-bit integer; ConversionError naming the text otherwise.
int32_t StrToInt(const std::string& text);
// The same rule for 64-bit values: the sizes of the update list, which may pass 2 GiB.
int64_t StrToInt64(const std::string& text);

// The text without leading and trailing blanks and control characters.
std::string Trim(const std::string& text);
