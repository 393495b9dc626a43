/*
 * Decides which folder and name a save of the database writes through. The target is the
 * database's own folder and name, or the regular file that name links to when the link, its folder
 * and the target all pass the ownership checks. The opened folder is handed on, so later steps act
 * on it.
 */
#include "src/commands/save_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

namespace zelkor {

namespace {

namespace fs = std::filesystem;

bool changeable_by_others(const files::Folder& folder) {
  struct stat info {};
  // A failed fstat counts as changeable, so a folder that cannot be judged is not followed into.
  return ::fstat(folder.fd.get(), &info) != 0 || files::others_can_change(info);
}

std::optional<std::string> link_text(const files::Folder& folder, const std::string& name) {
  std::string text(4096, '\0');
  const ssize_t got = ::readlinkat(folder.fd.get(), name.c_str(), text.data(), text.size());
  // A text that fills the whole 4096-byte buffer may have been cut short, so it is refused like an
  // empty or failed read.
  if (got <= 0 || static_cast<std::size_t>(got) == text.size()) return std::nullopt;
  text.resize(static_cast<std::size_t>(got));
  return text;
}

// The link's target, when the link may be followed.
std::optional<SaveTarget> trusted_target(const files::Folder& data, const std::string& name) {
  struct stat link {};
  if (::fstatat(data.fd.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) ||
      link.st_uid != ::geteuid() || changeable_by_others(data))
    return std::nullopt;
  const auto text = link_text(data, name);
  if (!text) return std::nullopt;
  // A relative link text is resolved against the data folder's path: "notes.db" in "/srv/Zelkor"
  // gives "/srv/Zelkor/notes.db".
  const fs::path target = fs::path(*text).is_absolute() ? fs::path(*text) : data.path / *text;
  const std::string target_name = target.filename();
  if (target_name.empty() || target_name == "." || target_name == "..") return std::nullopt;

  auto folder = files::open_folder_at(target.parent_path());
  if (!folder || changeable_by_others(*folder)) return std::nullopt;
  // Looked at without following further: a link to a link is not followed.
  struct stat file {};
  if (::fstatat(folder->fd.get(), target_name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(file.st_mode) || file.st_uid != ::geteuid())
    return std::nullopt;
  return SaveTarget{std::move(*folder), target_name};
}

}  // namespace

platform::Result<SaveTarget> save_target(const fs::path& database) {
  auto data = files::open_folder_at(database.parent_path());
  if (!data) return platform::error(std::move(data.error()));
  files::warn_once_if_shared(*data);
  const std::string name = database.filename();
  // When any check fails, the save goes to the database name itself.
  if (auto followed = trusted_target(*data, name)) return std::move(*followed);
  return SaveTarget{std::move(*data), name};
}

}  // namespace zelkor
