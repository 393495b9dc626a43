#include "src/commands/folder_lock.h"

#include <sys/file.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>

#include "platform/core/os_error.h"
#include "src/commands/display_path.h"

namespace zelkor::files {

namespace {

void say_once_unlocked(const Folder& folder, int failure) {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  std::fprintf(stderr, "папку %s не заблокировать (%s): запись без блокировки\n",
               display_path(folder.path).c_str(), platform::os_error_text(failure).c_str());
}

}  // namespace

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

platform::Result<FolderLock> lock_folder(const Folder& folder) {
  // Polled rather than blocking: a blocking flock cannot be given a time
  // limit. Short steps, so that a waiting writer gets its turn even when
  // the other one saves again right after.
  const auto limit = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (::flock(folder.fd.get(), LOCK_EX | LOCK_NB) == 0) return FolderLock(folder.fd.get());
    const int failure = errno;
    if (failure == EINTR) continue;
    if (failure != EWOULDBLOCK) {
      say_once_unlocked(folder, failure);
      return FolderLock();
    }
    if (std::chrono::steady_clock::now() >= limit)
      return platform::error("another program is writing in this folder (its lock was held for " +
                             std::to_string(kLockWait.count()) + " s)");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace zelkor::files
