#include "platform/core/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/core/os_error.h"

extern char** environ;

namespace platform {

namespace {

// Owns the spawn attributes for the length of one start.
class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // The child starts with no signal blocked and every signal at its default
  // action: a signal this process ignores or blocks is not the child's business.
  const posix_spawnattr_t* clean_signals() {
    if (!ok_) return nullptr;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return &attributes_;
  }

 private:
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

void reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<void> start_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  pid_t pid = 0;
  // glibc's posix_spawnp reports a failed exec (a program not found, not
  // executable) as its result, not as an exit status of the child.
  const int failed = posix_spawnp(&pid, program.c_str(), nullptr, attributes.clean_signals(), argv.data(), environ);
  if (failed != 0) return error(os_error_text(failed));

  // One thread per child waits for it to end, so the caller never waits and
  // no zombie is left. Should no thread be had, the child is left to be
  // reaped when this process ends.
  try {
    std::thread(reap, pid).detach();
  } catch (const std::system_error&) {
  }
  return {};
}

}  // namespace platform
