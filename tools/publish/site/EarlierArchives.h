#pragma once
// The archives an earlier publish needs once the current one no longer names them, kept in the
// output's EarlierFolderName by the digest of the file they hold, so that revert can put them
// back.
#include <string>

#include "tools/publish/site/PublishState.h"

namespace publish {

std::string KeptArchivePath(const std::string& output, const std::string& digest);

// std::runtime_error naming it when output's EarlierFolderName is there but is a symbolic link
// or not a folder: damage, which no command follows or removes. Every function below checks it
// before it touches the folder; publish, revert and promote check it before they write anything.
void CheckKeptFolder(const std::string& output);

// Copies archive to its kept place when it holds archiveDigest; false when it does not (then
// nothing is kept). One already kept is left as it is.
bool KeepArchive(const std::string& output, const std::string& archive, const std::string& digest,
                 const std::string& archiveDigest);

// Removes every kept archive that state's earlier publish does not need, and the folder when
// it is left empty.
void PruneKeptArchives(const std::string& output, const PublishState& state);

// Copies from to part (to + ".part" unless given), then renames that over to in one step.
// Throws IoError naming the files.
void CopyReplacing(const std::string& from, const std::string& to, const std::string& part);
inline void CopyReplacing(const std::string& from, const std::string& to) { CopyReplacing(from, to, to + ".part"); }

}  // namespace publish
