// A file descriptor closed on every path out.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/core/os_error.h"
#include "platform/core/result.h"

namespace zelkor::files {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

  // Closes now; a written file's late write error shows here, so writers
  // must look at it.
  platform::Result<void> close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) return platform::error(platform::os_error_text(errno));
    return {};
  }

 private:
  int fd_ = -1;
};

}  // namespace zelkor::files
