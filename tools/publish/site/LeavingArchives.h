#pragma once
// Archives of files that left the list stay for one more publish: a player whose run began on
// the list before still fetches them. This takes away those whose time has come.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tools/publish/site/PublishState.h"

namespace publish {

// Removes the archives of the files that were leaving before (leavingBefore) and are neither
// listed nor leaving in after, with the folders they leave empty; never anything outside
// output. Returns the list paths whose archives went.
// The list paths whose archives RemoveLeftArchives would take away now (those there), for a
// dry run; nothing is removed.
std::vector<std::string> LeftArchives(const std::filesystem::path& output, const std::set<std::string>& leavingBefore,
                                      const PublishState& after);
std::vector<std::string> RemoveLeftArchives(const std::filesystem::path& output, const std::set<std::string>& leavingBefore,
                                            const PublishState& after);

}  // namespace publish
