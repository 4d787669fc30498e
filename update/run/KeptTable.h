#pragma once
// "torvane.files" in the game folder: the table of the update list a run last brought the folder
// to, every listed file of both sections with its digest and size, critical files first. The
// next run tells by it which files a newer list drops (for pruning, and as copies to take a new
// file from). Written like "torvane.state": under a working name, made durable, then renamed.
// A table that is missing or damaged is only no table: nothing is pruned or copied by it.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/ListEntry.h"

inline constexpr char KeptTableFile[] = "torvane.files";

// The table is there but is not one this program wrote.
class KeptTableDamaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's text: a first line "torvane.files|1", then one "path|digest|size" line each.
std::string KeptTableText(const std::vector<ListEntry>& files);
// The entries of a table's text; KeptTableDamaged naming name when it is no table of ours (a
// path the list rules refuse included).
std::vector<ListEntry> ParseKeptTable(const std::string& text, const std::string& name);

// nullopt when the file does not exist; KeptTableDamaged or IoError naming the file when
// it cannot be read (a link or a pipe at the name is never followed) or is damaged.
std::optional<std::vector<ListEntry>> ReadKeptTable(const std::string& path);
// IoError naming the file when it cannot be written; the old table stays then.
void WriteKeptTable(const std::string& path, const std::vector<ListEntry>& files);
