#include "platform/updater/package_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace platform::updater {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int code) { return std::generic_category().message(code); }

struct Staged {
  fs::path target;
  fs::path temp;  // empty once renamed into place
};

// Owns what the stage phase made; takes it all back unless committed.
class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    for (const auto& s : staged)
      if (!s.temp.empty()) ::unlink(s.temp.c_str());
    // rmdir removes only empty folders, so one that got an installed file stays.
    if (committed) return;
    for (auto it = created_folders.rbegin(); it != created_folders.rend(); ++it) ::rmdir(it->c_str());
  }

  std::vector<Staged> staged;
  std::vector<fs::path> created_folders;
  bool committed = false;
};

// Makes the folders between the install folder and `relative` that are missing.
Result<void> ensure_folder(const fs::path& prefix, const fs::path& relative, Staging& staging) {
  fs::path folder = prefix;
  for (const auto& part : relative) {
    folder /= part;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return error(folder.string() + " is not a folder");
      continue;
    }
    if (const int code = errno; code != ENOENT) return error("cannot look at " + folder.string() + ": " + errno_text(code));
    if (::mkdir(folder.c_str(), 0755) != 0) {
      const int code = errno;
      return error("cannot create the folder " + folder.string() + ": " + errno_text(code));
    }
    staging.created_folders.push_back(folder);
  }
  return {};
}

Result<void> write_all(int fd, const std::vector<std::uint8_t>& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error(errno_text(errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Writes one member under a temporary name beside its target.
Result<void> stage(const fs::path& prefix, const PackageMember& member, Staging& staging) {
  const fs::path target = prefix / member.name;
  const fs::path folder = target.parent_path();
  if (auto made = ensure_folder(prefix, fs::path(member.name).parent_path(), staging); !made) return made;

  struct stat old {};
  const bool replacing = ::lstat(target.c_str(), &old) == 0;
  if (const int code = errno; !replacing && code != ENOENT) {
    return error("cannot look at " + target.string() + ": " + errno_text(code));
  }
  if (replacing && !S_ISREG(old.st_mode)) return error(target.string() + " is not a regular file; it is left alone");
  const mode_t mode = replacing ? (old.st_mode & 07777) : ((member.mode & 0111) != 0 ? 0755 : 0644);

  std::string name = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    return error("cannot write into " + folder.string() + ": " + errno_text(code));
  }
  staging.staged.push_back({target, name});

  auto fail = [&](const std::string& reason) {
    ::close(fd);
    return error("cannot write " + name + ": " + reason);
  };
  if (auto written = write_all(fd, member.data); !written) return fail(written.error());
  // Root keeps the installed file's owner; anyone else installs as themselves.
  if (replacing && ::geteuid() == 0 && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return fail(errno_text(errno));
  }
  if (::fchmod(fd, mode) != 0) return fail(errno_text(errno));
  if (::fsync(fd) != 0) return fail(errno_text(errno));
  if (::close(fd) != 0) {
    const int code = errno;
    return error("cannot write " + name + ": " + errno_text(code));
  }
  return {};
}

Result<void> sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    return error("cannot sync the folder " + folder.string() + ": " + errno_text(code));
  }
  const bool synced = ::fsync(fd) == 0;
  const int code = errno;
  ::close(fd);
  if (!synced) return error("cannot sync the folder " + folder.string() + ": " + errno_text(code));
  return {};
}

}  // namespace

Result<void> install_members(const fs::path& prefix, const std::vector<PackageMember>& members) {
  if (prefix.empty()) return error("no install folder is configured");
  struct stat st {};
  if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return error("the install folder " + prefix.string() + " does not exist");
  }
  if (members.empty()) return error("the update package is empty");

  Staging staging;
  for (const auto& member : members) {
    if (auto staged = stage(prefix, member, staging); !staged) return staged;
  }

  // Every member is on disk beside its target; now swap them in.
  std::vector<fs::path> folders;
  std::string replaced;
  for (auto& s : staging.staged) {
    if (::rename(s.temp.c_str(), s.target.c_str()) != 0) {
      const int code = errno;
      return error("cannot replace " + s.target.string() + ": " + errno_text(code) +
                   (replaced.empty() ? "" : " (already replaced:" + replaced + ")"));
    }
    s.temp.clear();
    replaced += " " + s.target.string();
    folders.push_back(s.target.parent_path());
  }
  staging.committed = true;
  for (auto& folder : staging.created_folders) folders.push_back(folder.parent_path());
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const auto& folder : folders) {
    if (auto synced = sync_folder(folder); !synced) return synced;
  }
  return {};
}

}  // namespace platform::updater
