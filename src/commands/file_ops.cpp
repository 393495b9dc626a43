#include "src/commands/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/os_error.h"

namespace zelkor::files {

namespace {

platform::Result<void> last_error() { return platform::error(platform::os_error_text(errno)); }

// Closes on every path out; `close` reports the error the caller must see.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  platform::Result<void> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return last_error();
    return {};
  }

 private:
  int fd_;
};

platform::Result<void> write_all(int fd, const std::uint8_t* data, std::size_t size) {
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
    if (auto written = write_all(to, buffer.get(), static_cast<std::size_t>(got)); !written) return written;
  }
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
  if (::stat(path.c_str(), &info) != 0) return platform::error(platform::os_error_text(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

platform::Result<Bytes> read_whole(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return platform::error(platform::os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return platform::error(platform::os_error_text(errno));

  // Sized by the metadata; should the file grow meanwhile, the buffer does too.
  Bytes bytes;
  std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  bytes.data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  for (;;) {
    if (bytes.size == capacity) {
      std::uint8_t probe[4096];
      const ssize_t got = ::read(fd.get(), probe, sizeof probe);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        return platform::error(platform::os_error_text(errno));
      }
      const std::size_t grown = std::max(capacity * 2, capacity + sizeof probe);
      auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
      std::copy_n(bytes.data.get(), bytes.size, larger.get());
      std::copy_n(probe, got, larger.get() + bytes.size);
      bytes.data = std::move(larger);
      bytes.size += static_cast<std::size_t>(got);
      capacity = grown;
      continue;
    }
    const ssize_t got = ::read(fd.get(), bytes.data.get() + bytes.size, capacity - bytes.size);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return platform::error(platform::os_error_text(errno));
    }
    bytes.size += static_cast<std::size_t>(got);
  }
  return bytes;
}

platform::Result<void> write_flushed(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.ok()) return last_error();
  if (auto written = write_all(fd.get(), bytes.data(), bytes.size()); !written) return written;
  if (::fsync(fd.get()) != 0) return last_error();
  return fd.close();
}

platform::Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

platform::Result<void> flush_folder(const std::filesystem::path& folder) {
  Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return last_error();
  if (::fsync(fd.get()) != 0) return last_error();
  return fd.close();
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

platform::Result<void> copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.ok()) return last_error();
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) return last_error();
  if (S_ISDIR(info.st_mode)) return platform::error(platform::os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return platform::error(platform::os_error_text(EINVAL));
  const mode_t permissions = info.st_mode & 07777;

  // Not truncated on opening: should `to` be the source itself (a link to
  // it), emptying it would destroy what is to be copied.
  Fd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, permissions));
  if (!target.ok()) return last_error();
  struct stat existing {};
  if (::fstat(target.get(), &existing) != 0) return last_error();
  if (existing.st_dev == info.st_dev && existing.st_ino == info.st_ino) return target.close();
  if (::ftruncate(target.get(), 0) != 0) return last_error();
  // An existing file keeps its mode on opening; the source's bits replace it.
  if (::fchmod(target.get(), permissions) != 0) return last_error();
  if (auto copied = copy_contents(source.get(), target.get()); !copied) return copied;
  return target.close();
}

}  // namespace zelkor::files
