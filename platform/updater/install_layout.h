// Where an installed program's files live: <prefix>/bin/zelkor-desktop with
// its bridge library in <prefix>/lib/zelkor-desktop/. Only such a layout is
// ever updated; a program run from a build folder or an unpacked archive is not.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace platform::updater {

inline constexpr const char* kProgramFile = "bin/zelkor-desktop";
inline constexpr const char* kBridgeFile = "lib/zelkor-desktop/libzelkor-bridge.so";

struct InstalledLayout {
  std::filesystem::path prefix;
  std::vector<std::string> own_files;  // relative to the prefix, the program first
};

// The layout `executable` (the running program's resolved path) belongs to:
// it must be <prefix>/bin/zelkor-desktop, and <prefix>/lib/zelkor-desktop/
// must hold the bridge library as a regular file. Otherwise the reason it
// is not an installed program.
[[nodiscard]] Result<InstalledLayout> find_installed_layout(const std::filesystem::path& executable);

}  // namespace platform::updater
