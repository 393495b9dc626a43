// Writers of one folder take turns: an exclusive flock on the folder itself,
// held while a file in it is written and renamed into place. Every writer of
// the folder, in this program or another, shares it, and it adds no file.
#pragma once

#include <chrono>

#include "platform/core/result.h"
#include "src/commands/folder_access.h"

namespace zelkor::files {

class FolderLock {
 public:
  FolderLock() = default;  // nothing held: the folder cannot be locked
  explicit FolderLock(int fd) : fd_(fd) {}
  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

inline constexpr std::chrono::seconds kLockWait{2};

// Waits up to `wait` for the folder's lock, then fails with a reason. On a
// file system that refuses flock on a folder (some network ones) it goes on
// unlocked and says so on stderr once per run.
platform::Result<FolderLock> lock_folder(const Folder& folder);

}  // namespace zelkor::files
