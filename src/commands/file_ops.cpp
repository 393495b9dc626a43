#include "src/commands/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/core/os_error.h"

namespace zelkor::files {

namespace {

platform::Error last_error() { return platform::error(platform::os_error_text(errno)); }

std::string not_regular(mode_t mode) {
  const char* kind = S_ISFIFO(mode)  ? "a named pipe"
                     : S_ISCHR(mode) ? "a character device"
                     : S_ISBLK(mode) ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "of an unknown kind";
  return std::string("Not a regular file: ") + kind;
}

// One mkdir, answering 0 or the error number. Something already standing
// there counts as made when it is a folder, else keeps the mkdir's own error.
int make_one_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return 0;
  const int failure = errno;
  struct stat info {};
  if (failure == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  return failure;
}

}  // namespace

platform::Result<std::uint64_t> size_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return last_error();
  return static_cast<std::uint64_t>(info.st_size);
}

platform::Result<RegularFile> open_regular(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a named pipe with no writer would wait for one for
  // ever. It changes nothing for a regular file and is cleared again below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.ok()) return last_error();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return last_error();
  if (S_ISDIR(info.st_mode)) return platform::error(platform::os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return platform::error(not_regular(info.st_mode));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_error();
  return RegularFile{std::move(fd), static_cast<std::uint64_t>(info.st_size), info.st_mode & 0777};
}

platform::Result<std::span<std::uint8_t>> read_whole_into(const std::filesystem::path& path, const Reserve& reserve) {
  auto file = open_regular(path);
  if (!file) return platform::error(std::move(file.error()));
  const int fd = file->fd.get();

  std::span<std::uint8_t> room = reserve(static_cast<std::size_t>(file->size));
  std::size_t size = 0;
  // What comes after the size the metadata told, should the file have grown.
  std::vector<std::uint8_t> more;
  for (;;) {
    std::uint8_t probe[4096];
    const bool in_room = size < room.size();
    std::uint8_t* into = in_room ? room.data() + size : probe;
    const std::size_t wanted = in_room ? room.size() - size : sizeof probe;
    const ssize_t got = ::read(fd, into, wanted);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (in_room)
      size += static_cast<std::size_t>(got);
    else
      more.insert(more.end(), probe, probe + got);
  }
  if (more.empty() && size == room.size()) return room;
  // The file changed size while it was read: the room is made to fit.
  std::vector<std::uint8_t> whole(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(size));
  whole.insert(whole.end(), more.begin(), more.end());
  room = reserve(whole.size());
  std::copy(whole.begin(), whole.end(), room.begin());
  return room;
}

platform::Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

platform::Result<void> copy_contents(int from, int to) {
  // In the kernel where it can, through a buffer where it cannot.
  for (bool first = true;; first = false) {
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (copied == 0) return {};
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    if (first && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) break;
    return last_error();
  }
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(1 << 20);
  for (;;) {
    const ssize_t got = ::read(from, buffer.get(), 1 << 20);
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (auto written = write_all(to, {buffer.get(), static_cast<std::size_t>(got)}); !written) return written;
  }
}

platform::Result<void> make_folders(const std::filesystem::path& folder) {
  int failure = make_one_folder(folder);
  if (failure == ENOENT) {
    // A parent is missing: make it, then try again.
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
      if (auto made = make_folders(parent); !made) return made;
      failure = make_one_folder(folder);
    }
  }
  if (failure != 0) return platform::error(platform::os_error_text(failure));
  return {};
}

}  // namespace zelkor::files
