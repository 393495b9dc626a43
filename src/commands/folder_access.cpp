/*
 * Opens folders by descriptor and judges, from the owner, the mode bits and the user and group
 * databases, whether anyone but this user could change what they hold. The data folder gets a
 * warning the first time in this process that it could be changed by others.
 */
#include "src/commands/folder_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/os_error.h"
#include "src/commands/display_path.h"

namespace zelkor::files {

namespace {

// getpwuid_r / getgrgid_r with a buffer that grows until the entry fits.
template <class Entry, class Id, class Lookup>
bool look_up(Id id, Entry& entry, std::vector<char>& buffer, Lookup lookup) {
  buffer.resize(4096);
  for (;;) {
    Entry* found = nullptr;
    const int failure = lookup(id, &entry, buffer.data(), buffer.size(), &found);
    // The buffer doubles from 4096 bytes while the lookup reports ERANGE, up to 1 MiB. Past that,
    // or on any other failure or a missing entry, the answer is false.
    if (failure == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return failure == 0 && found != nullptr;
  }
}

bool is_private_group_of_user(gid_t gid) {
  passwd user{};
  group grp{};
  std::vector<char> user_buffer, group_buffer;
  if (!look_up(::geteuid(), user, user_buffer, ::getpwuid_r)) return false;
  if (!look_up(gid, grp, group_buffer, ::getgrgid_r)) return false;
  // The group must be the user's primary group and bear the user's name, and every listed member,
  // if there are any, must be the user.
  if (user.pw_gid != gid || std::strcmp(user.pw_name, grp.gr_name) != 0) return false;
  for (char** member = grp.gr_mem; member != nullptr && *member != nullptr; ++member)
    if (std::strcmp(*member, user.pw_name) != 0) return false;
  return true;
}

}  // namespace

platform::Result<Folder> open_folder_at(const std::filesystem::path& path) {
  const char* name = path.empty() ? "." : path.c_str();
  UniqueFd fd(::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Without read permission, O_PATH still gives a descriptor that can serve as the base for the
  // *at() calls.
  if (!fd.ok() && errno == EACCES) fd = UniqueFd(::open(name, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return platform::error(platform::os_error_text(errno));
  return Folder{std::move(fd), path};
}

bool others_can_change(const struct stat& folder) {
  if (folder.st_uid != ::geteuid()) return true;
  if (folder.st_mode & S_IWOTH) return true;
  return (folder.st_mode & S_IWGRP) && !is_private_group_of_user(folder.st_gid);
}

void warn_once_if_shared(const Folder& data_folder) {
  static std::atomic<bool> warned{false};
  if (warned.load()) return;
  struct stat info {};
  if (::fstat(data_folder.fd.get(), &info) != 0 || !others_can_change(info)) return;
  // Once the warning is given, the load skips the fstat; the exchange lets only the first of
  // racing threads print.
  if (warned.exchange(true)) return;
  std::fprintf(stderr, "папку данных %s могут менять другие пользователи: её файлы могут подменить\n",
               display_path(data_folder.path).c_str());
}

}  // namespace zelkor::files
