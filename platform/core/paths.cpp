#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/paths.h"

namespace platform {

namespace {

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs: a quoted path that may
// start with "$HOME/", as xdg-user-dirs writes it.
std::optional<std::filesystem::path> documents_from_user_dirs(const std::filesystem::path& home) {
  std::filesystem::path config_home;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    config_home = xdg;
  else
    config_home = home / ".config";
  std::ifstream file(config_home / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(file, line)) {
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME/")) return home / value.substr(6);
    if (value == "$HOME") return home;
    if (value.starts_with("/")) return std::filesystem::path(value);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> SystemPaths::home_dir() const {
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') return std::filesystem::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] != '\0')
    return std::filesystem::path(found->pw_dir);
  return error("HOME is not set and the user database has no home folder for this user");
}

Result<std::filesystem::path> SystemPaths::document_dir() const {
  auto home = home_dir();
  if (!home) return error(home.error());
  if (auto documents = documents_from_user_dirs(*home)) return *documents;
  return error("no documents folder is configured (XDG_DOCUMENTS_DIR)");
}

}  // namespace platform
