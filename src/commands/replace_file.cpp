#include "src/commands/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/os_error.h"
#include "src/commands/folder_lock.h"

namespace zelkor::files {

namespace {

using Step = ReplaceFailure::Step;

tl::unexpected<ReplaceFailure> failed(Step step, std::string text) {
  return tl::unexpected<ReplaceFailure>(ReplaceFailure{step, std::move(text)});
}

tl::unexpected<ReplaceFailure> failed_with_errno(Step step) { return failed(step, platform::os_error_text(errno)); }

}  // namespace

std::string temporary_name(const std::string& name) { return name + ".part"; }

tl::expected<void, ReplaceFailure> replace_file(const Folder& folder, const Replacement& replacement,
                                                 const std::function<platform::Result<void>(int fd)>& fill) {
  const int dir = folder.fd.get();
  const std::string part = temporary_name(replacement.name);

  auto lock = lock_folder(folder);
  if (!lock) return failed(Step::write, std::move(lock.error()));

  // Whatever stands at the temporary's name goes first: a leftover of a
  // crash, anyone's stale file, or a link planted there. Removing a name
  // never touches what a link points to, and the exclusive creation below
  // never opens anything that was already there.
  if (::unlinkat(dir, part.c_str(), 0) != 0 && errno != ENOENT) return failed_with_errno(Step::write);

  std::optional<mode_t> permissions = replacement.permissions;
  struct stat old {};
  if (!permissions && ::fstatat(dir, replacement.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode))
    permissions = old.st_mode & 0777;

  // Created with no more than the final bits, so nobody can open it in
  // between who could not open the result.
  UniqueFd fd(::openat(dir, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       permissions.value_or(0666)));
  if (!fd.ok()) return failed_with_errno(Step::write);

  auto give_up = [&](Step step, std::string text) {
    if (!replacement.keep_temporary_on_failure) ::unlinkat(dir, part.c_str(), 0);
    return failed(step, std::move(text));
  };
  // The creation mask may have taken bits the old file had.
  if (permissions && ::fchmod(fd.get(), *permissions) != 0) return give_up(Step::write, platform::os_error_text(errno));
  if (auto filled = fill(fd.get()); !filled) return give_up(Step::write, std::move(filled.error()));
  // The content is on the disk before its name is: a power loss leaves the
  // old file or the new one, never an empty one.
  if (::fsync(fd.get()) != 0) return give_up(Step::write, platform::os_error_text(errno));
  if (auto closed = fd.close(); !closed) return give_up(Step::write, std::move(closed.error()));
  if (::renameat(dir, part.c_str(), dir, replacement.name.c_str()) != 0)
    return give_up(Step::rename, platform::os_error_text(errno));
  // Makes the rename itself durable. Its failure is not reported: the new
  // content is complete and in place under its name.
  (void)::fsync(dir);
  return {};
}

}  // namespace zelkor::files
