#include "platform/updater/package_install.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

namespace platform::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPiece = 64 * 1024;

std::string errno_text(int code) { return std::generic_category().message(code); }

// ".NAME.update-" + suffix beside the installed file.
fs::path beside(const fs::path& target, std::string_view suffix) {
  return target.parent_path() / ("." + target.filename().string() + ".update-" + std::string(suffix));
}
fs::path new_file(const fs::path& target) { return beside(target, "new"); }

bool is_there(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void notify(const InstallObserver& observe, std::string_view phase) {
  if (observe) observe(phase);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Result<void> sync_folder(const fs::path& folder) {
  const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
    const int code = errno;
    return error("cannot sync the folder " + folder.string() + ": " + errno_text(code));
  }
  return {};
}

Result<void> sync_folders(const std::set<fs::path>& folders) {
  for (const auto& folder : folders)
    if (auto synced = sync_folder(folder); !synced) return synced;
  return {};
}

Result<void> remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    const int code = errno;
    return error("cannot remove " + path.string() + ": " + errno_text(code));
  }
  return {};
}

// Installs take turns under an flock on the program's folder, which adds no
// file to it.
class FolderLock {
 public:
  static Result<FolderLock> take(const fs::path& folder, bool wait) {
    FolderLock lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock.fd_ < 0) {
      const int code = errno;
      return error("cannot open the folder " + folder.string() + ": " + errno_text(code));
    }
    while (::flock(lock.fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
      if (errno == EINTR) continue;
      // A file system that cannot lock at all: go ahead unlocked.
      lock.busy_ = errno == EWOULDBLOCK;
      break;
    }
    return lock;
  }
  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), busy_(other.busy_) {}
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool busy() const { return busy_; }

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
  bool busy_ = false;
};

// ---- the journal --------------------------------------------------------

// One member of an install. Its staged file is known by device and inode:
// the installed name carries them once it is switched in.
struct JournalEntry {
  std::string name;       // relative to the prefix
  bool replaces = false;  // an installed file was there
  dev_t device = 0;
  ino_t inode = 0;
};

std::string identity(const JournalEntry& e) { return std::to_string(e.device) + ":" + std::to_string(e.inode); }

// Beside the program, named after it: ".zelkor-desktop.update-journal".
fs::path journal_path(const fs::path& prefix, const std::vector<std::string>& own_files) {
  return beside(prefix / own_files.front(), "journal");
}

Result<void> write_journal(const fs::path& journal, const std::vector<JournalEntry>& entries) {
  std::string text = "zelkor-update-journal 1\n";
  for (const auto& entry : entries)
    text += std::string(entry.replaces ? "replace " : "add ") + identity(entry) + " " + entry.name + "\n";
  // Its temporary is one of the program's ".NAME.update-*" names too.
  const fs::path part = journal.string() + "-part";
  (void)remove_file(part);
  {
    const Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0 || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(fd.get()) != 0) {
      const int code = errno;
      (void)remove_file(part);
      return error("cannot write the install journal " + part.string() + ": " + errno_text(code));
    }
  }
  if (::rename(part.c_str(), journal.c_str()) != 0) {
    const int code = errno;
    (void)remove_file(part);
    return error("cannot write the install journal " + journal.string() + ": " + errno_text(code));
  }
  return sync_folder(journal.parent_path());
}

// Only names of `own_files` are taken from a journal, so a planted one cannot
// make recovery touch anything else.
Result<std::vector<JournalEntry>> read_journal(const fs::path& journal, const std::vector<std::string>& own_files) {
  std::ifstream in(journal);
  std::string line;
  if (!std::getline(in, line) || line != "zelkor-update-journal 1") {
    return error("the install journal " + journal.string() + " cannot be read");
  }
  std::vector<JournalEntry> entries;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind, id, name;
    fields >> kind >> id >> name;
    JournalEntry entry{name, kind == "replace"};
    const auto colon = id.find(':');
    const bool known = std::find(own_files.begin(), own_files.end(), name) != own_files.end();
    if (!known || (kind != "replace" && kind != "add") || colon == std::string::npos) {
      return error("the install journal " + journal.string() + " names \"" + line + "\"");
    }
    entry.device = static_cast<dev_t>(std::strtoull(id.substr(0, colon).c_str(), nullptr, 10));
    entry.inode = static_cast<ino_t>(std::strtoull(id.substr(colon + 1).c_str(), nullptr, 10));
    entries.push_back(std::move(entry));
  }
  return entries;
}

// ---- settling an interrupted install ------------------------------------

// Every ".NAME.update-*" beside an own file but the journal: staged files,
// backups, the journal's temporary, and the unique-named temporaries of
// older versions.
Result<void> remove_temporaries(const fs::path& prefix, const std::vector<std::string>& own_files) {
  const fs::path journal = journal_path(prefix, own_files);
  std::set<fs::path> folders;
  for (const auto& name : own_files) {
    const fs::path target = prefix / name;
    const std::string start = "." + target.filename().string() + ".update-";
    DIR* dir = ::opendir(target.parent_path().c_str());
    if (!dir) continue;  // a folder not made yet holds nothing to remove
    std::vector<fs::path> found;
    while (const dirent* item = ::readdir(dir)) {
      if (std::string_view(item->d_name).starts_with(start)) found.push_back(target.parent_path() / item->d_name);
    }
    ::closedir(dir);
    for (const auto& path : found) {
      if (path == journal) continue;
      if (auto removed = remove_file(path); !removed) return removed;
      folders.insert(target.parent_path());
    }
  }
  return sync_folders(folders);
}

bool switched(const fs::path& prefix, const JournalEntry& entry) {
  struct stat st {};
  return ::lstat((prefix / entry.name).c_str(), &st) == 0 && st.st_dev == entry.device && st.st_ino == entry.inode;
}

// Switches one staged file in. A replaced file is exchanged with it, so the
// old one stays at the staged name until the install is committed; where
// the file system cannot exchange, it is simply replaced.
Result<void> switch_in(const fs::path& prefix, const JournalEntry& entry) {
  const fs::path target = prefix / entry.name;
  const fs::path staged = new_file(target);
  if (entry.replaces && ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (!entry.replaces || errno == EINVAL || errno == ENOSYS) {
    if (::rename(staged.c_str(), target.c_str()) == 0) return {};
  }
  const int code = errno;
  return error("cannot replace " + target.string() + ": " + errno_text(code));
}

// Takes one switched file out again: the old file back, or an added one away.
Result<void> switch_out(const fs::path& prefix, const JournalEntry& entry) {
  const fs::path target = prefix / entry.name;
  if (!entry.replaces) return remove_file(target);
  const fs::path staged = new_file(target);
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    const int code = errno;
    return error("cannot put back " + target.string() + ": " + errno_text(code));
  }
  return {};
}

std::set<fs::path> folders_of(const fs::path& prefix, const std::vector<JournalEntry>& entries) {
  std::set<fs::path> folders;
  for (const auto& entry : entries) folders.insert((prefix / entry.name).parent_path());
  return folders;
}

// Brings a journal's install to one whole end. Back to the old files when
// every switched one can be taken out (its old file kept at the staged
// name), unless `forward_only`; else forward, switching the rest in, the
// program last. Tells which end it reached.
Result<bool> finish_either_way(const fs::path& prefix, const std::vector<JournalEntry>& entries, bool forward_only) {
  bool all_in = true;
  bool can_undo = true;
  for (const auto& entry : entries) {
    if (!switched(prefix, entry)) {
      all_in = false;
      continue;
    }
    if (entry.replaces && !is_there(new_file(prefix / entry.name))) can_undo = false;
  }
  if (all_in) return true;
  if (can_undo && !forward_only) {
    for (const auto& entry : entries) {
      if (!switched(prefix, entry)) continue;
      if (auto out = switch_out(prefix, entry); !out) return error(out.error());
    }
    if (auto synced = sync_folders(folders_of(prefix, entries)); !synced) return error(synced.error());
    return false;
  }
  for (const auto& entry : entries) {
    if (switched(prefix, entry)) continue;
    if (auto in = switch_in(prefix, entry); !in) return error(in.error());
  }
  if (auto synced = sync_folders(folders_of(prefix, entries)); !synced) return error(synced.error());
  return true;
}

// Settles a journal, the lock being held. `what` tells which way it went.
Result<void> settle(const fs::path& prefix, const std::vector<std::string>& own_files, std::string& what) {
  const fs::path journal = journal_path(prefix, own_files);
  if (is_there(journal)) {
    auto entries = read_journal(journal, own_files);
    if (!entries) return error(entries.error());
    auto forward = finish_either_way(prefix, *entries, false);
    if (!forward) return error(forward.error());
    what = (*forward ? "finished the interrupted update in " : "took back the interrupted update in ") + prefix.string();
    if (auto removed = remove_file(journal); !removed) return removed;
    if (auto synced = sync_folder(journal.parent_path()); !synced) return synced;
  }
  return remove_temporaries(prefix, own_files);
}

// ---- staging ------------------------------------------------------------

// Folders the install made, removed again (when still empty) if it fails.
struct MadeFolders {
  std::vector<fs::path> folders;
  void remove() {
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir(it->c_str());
  }
};

// Makes the folders between the install folder and `relative` that are missing.
Result<void> ensure_folder(const fs::path& prefix, const fs::path& relative, MadeFolders& made) {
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
    made.folders.push_back(folder);
  }
  return {};
}

Result<void> write_all(int fd, const std::vector<std::uint8_t>& data, const InstallObserver& observe) {
  std::size_t done = 0;
  while (done < data.size()) {
    notify(observe, "stage");
    const ssize_t n = ::write(fd, data.data() + done, std::min(kPiece, data.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error(errno_text(errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Writes one member as ".NAME.update-new" beside its target.
Result<JournalEntry> stage(const fs::path& prefix, const PackageMember& member, MadeFolders& made,
                   const InstallObserver& observe) {
  notify(observe, "stage");
  const fs::path target = prefix / member.name;
  const fs::path folder = target.parent_path();
  if (auto ready = ensure_folder(prefix, fs::path(member.name).parent_path(), made); !ready) return error(ready.error());

  struct stat old {};
  const bool replacing = ::lstat(target.c_str(), &old) == 0;
  if (const int code = errno; !replacing && code != ENOENT) {
    return error("cannot look at " + target.string() + ": " + errno_text(code));
  }
  if (replacing && !S_ISREG(old.st_mode)) return error(target.string() + " is not a regular file; it is left alone");
  const mode_t mode = replacing ? (old.st_mode & 07777) : ((member.mode & 0111) != 0 ? 0755 : 0644);

  const fs::path staged = new_file(target);
  const Fd fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    const int code = errno;
    return error("cannot write into " + folder.string() + ": " + errno_text(code));
  }
  const auto fail = [&](int code) { return error("cannot write " + staged.string() + ": " + errno_text(code)); };
  if (auto written = write_all(fd.get(), member.data, observe); !written) {
    return error("cannot write " + staged.string() + ": " + written.error());
  }
  // Root keeps the installed file's owner; anyone else installs as themselves.
  if (replacing && ::geteuid() == 0 && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
    return fail(errno);
  }
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno);
  return JournalEntry{member.name, replacing, st.st_dev, st.st_ino};
}

// Undoes steps 1-3: staged files, backups and folders made.
void discard(const fs::path& prefix, const std::vector<std::string>& own_files, MadeFolders& made) {
  (void)remove_temporaries(prefix, own_files);
  made.remove();
}

}  // namespace

Result<std::string> recover_install(const fs::path& prefix, const std::vector<std::string>& own_files) {
  if (prefix.empty() || own_files.empty()) return std::string();
  auto lock = FolderLock::take((prefix / own_files.front()).parent_path(), false);
  if (!lock) return error(lock.error());
  if (lock->busy()) return std::string();  // another process is installing right now
  std::string what;
  if (auto settled = settle(prefix, own_files, what); !settled) return error(settled.error());
  return what;
}

Result<void> install_members(const fs::path& prefix, const std::vector<std::string>& own_files,
                             const std::vector<PackageMember>& members, const InstallObserver& observe) {
  if (prefix.empty() || own_files.empty()) return error("no install folder is configured");
  struct stat st {};
  if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return error("the install folder " + prefix.string() + " does not exist");
  }
  if (members.empty()) return error("the update package is empty");
  const fs::path program_folder = (prefix / own_files.front()).parent_path();
  auto lock = FolderLock::take(program_folder, true);
  if (!lock) return error(lock.error());
  std::string settled_what;
  if (auto settled = settle(prefix, own_files, settled_what); !settled) return settled;

  // The program is switched last: a program that is new means every file is.
  std::vector<const PackageMember*> order;
  for (const auto& member : members) order.push_back(&member);
  std::stable_partition(order.begin(), order.end(), [&](const PackageMember* m) { return m->name != own_files.front(); });

  // 1. stage
  MadeFolders made;
  std::vector<JournalEntry> entries;
  for (const PackageMember* member : order) {
    auto entry = stage(prefix, *member, made, observe);
    if (!entry) {
      discard(prefix, own_files, made);
      return error(entry.error());
    }
    entries.push_back(std::move(*entry));
  }
  std::set<fs::path> folders = folders_of(prefix, entries);
  for (const auto& folder : made.folders) folders.insert(folder.parent_path());
  if (auto synced = sync_folders(folders); !synced) {
    discard(prefix, own_files, made);
    return synced;
  }
  // 2. journal: from here on a crash is settled by the next start.
  notify(observe, "journal");
  const fs::path journal = journal_path(prefix, own_files);
  if (auto written = write_journal(journal, entries); !written) {
    discard(prefix, own_files, made);
    return written;
  }
  // 3. switch
  for (const auto& entry : entries) {
    notify(observe, "switch");
    if (auto in = switch_in(prefix, entry); !in) {
      auto end = finish_either_way(prefix, entries, false);
      if (!end) return error(in.error() + "; " + end.error() + " (the next start finishes it)");
      (void)remove_file(journal);
      if (!*end) discard(prefix, own_files, made);
      else (void)remove_temporaries(prefix, own_files);
      return error(in.error() + (*end ? "; the other files could not be put back, so the update was finished"
                                      : "; the old files are back in place"));
    }
  }
  if (auto synced = sync_folders(folders); !synced) return synced;
  // 4. commit
  notify(observe, "commit");
  if (auto removed = remove_file(journal); !removed) return removed;
  if (auto synced = sync_folder(program_folder); !synced) return synced;
  // 5. clean: the old files kept at the staged names go.
  notify(observe, "clean");
  return remove_temporaries(prefix, own_files);
}

}  // namespace platform::updater
