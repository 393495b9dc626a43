// Where a save puts the new database. Normally that is the database's own
// name in the data folder, replacing whatever stands there. A symbolic link
// there (into a synced folder, say) is followed, the new file then replacing
// the link's target in the target's folder so that the link keeps working,
// but only when nobody else could have made or redirected it: the link and
// its target are this user's, the target is a regular file, and neither
// folder can be changed by others. Any other link is replaced like a file.
#pragma once

#include <filesystem>
#include <string>

#include "platform/core/result.h"
#include "src/commands/folder_access.h"

namespace zelkor {

struct SaveTarget {
  files::Folder folder;
  std::string name;
  std::filesystem::path path() const { return folder.path / name; }
};

// `database` is the database file's path in the data folder.
platform::Result<SaveTarget> save_target(const std::filesystem::path& database);

}  // namespace zelkor
