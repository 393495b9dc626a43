#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/paths.h"

namespace platform {

namespace {

// user-dirs.dirs is a shell fragment that xdg-user-dirs writes and that
// shells source, one assignment a line: XDG_DOCUMENTS_DIR="$HOME/yyy" (yyy
// relative to the home folder) or XDG_DOCUMENTS_DIR="/yyy". Like the shell
// (and GLib's reader) this takes blanks before the key, skips lines that are
// not such an assignment and lets the last one win. Inside the quotes a
// backslash stands for the character after it.

constexpr std::string_view kDocumentsKey = "XDG_DOCUMENTS_DIR";

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The unescaped text between the quotes of `"..."`, when nothing but blanks
// or a comment follows the closing quote.
std::optional<std::string> quoted_value(std::string_view text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      value += text[++i];
    } else if (c == '"') {
      std::string_view rest = skip_blanks(text.substr(i + 1));
      if (!rest.empty() && rest.front() != '#') return std::nullopt;
      return value;
    } else {
      value += c;
    }
  }
  return std::nullopt;  // no closing quote
}

// The folder one line assigns, or nothing when the line assigns no
// documents folder of a form the file allows.
std::optional<std::filesystem::path> documents_from_line(std::string_view line, const std::filesystem::path& home) {
  line = skip_blanks(line);
  if (!line.starts_with(kDocumentsKey)) return std::nullopt;
  line = skip_blanks(line.substr(kDocumentsKey.size()));
  if (!line.starts_with('=')) return std::nullopt;
  auto value = quoted_value(skip_blanks(line.substr(1)));
  if (!value) return std::nullopt;
  std::string_view text = *value;
  if (text == "$HOME") return home;
  if (text.starts_with("$HOME/")) {
    text.remove_prefix(6);
    return text.empty() ? home : home / text;
  }
  if (text.starts_with('/')) return std::filesystem::path(text);
  return std::nullopt;
}

// Read anew at every call, so a change of the user's folders counts at once.
std::optional<std::filesystem::path> documents_from_user_dirs(const std::filesystem::path& home) {
  std::filesystem::path config_home;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    config_home = xdg;
  else
    config_home = home / ".config";
  std::ifstream file(config_home / "user-dirs.dirs");
  std::optional<std::filesystem::path> documents;
  std::string line;
  while (std::getline(file, line))
    if (auto folder = documents_from_line(line, home)) documents = std::move(folder);
  return documents;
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
  auto home = ZELKOR_TRY(home_dir());
  if (auto documents = documents_from_user_dirs(home)) return *documents;
  return error("no documents folder is configured (XDG_DOCUMENTS_DIR)");
}

}  // namespace platform
