/*
 * Decides from the running program's path whether it sits in an installed layout and, if it does,
 * returns its prefix with the files an update replaces. Three checks run in order: the path's
 * shape, a regular bridge library under the prefix, and no library beside the program. The first
 * check that fails gives the error.
 */
#include "platform/updater/install_layout.h"

#include <sys/stat.h>

namespace platform::updater {

namespace fs = std::filesystem;

Result<InstalledLayout> find_installed_layout(const fs::path& executable) {
  const fs::path program_dir = executable.parent_path();
  if (!executable.is_absolute() || executable.filename() != fs::path(kProgramFile).filename() ||
      program_dir.filename() != "bin") {
    return error("the program " + executable.string() + " is not installed as <prefix>/" + kProgramFile +
                 "; update it the way it was put there");
  }
  // For /opt/z/bin/zelkor-desktop the prefix is /opt/z.
  const fs::path prefix = program_dir.parent_path();
  const fs::path bridge = prefix / kBridgeFile;
  struct stat st {};
  // lstat does not follow links, so a symlinked bridge library fails S_ISREG and counts as
  // missing.
  if (::lstat(bridge.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return error("the program " + executable.string() + " has no bridge library at " + bridge.string() +
                 ", so it is not an installed program; update it the way it was put there");
  }
  // A library beside the program is the one it loads (a build folder's way),
  // and an update would not replace it.
  const fs::path beside = program_dir / bridge.filename();
  if (::lstat(beside.c_str(), &st) == 0) {
    return error("the program " + executable.string() + " loads its bridge library from beside it (" +
                 beside.string() + "), so it is not an installed program; update it the way it was put there");
  }
  return InstalledLayout{prefix, {kProgramFile, kBridgeFile}};
}

}  // namespace platform::updater
